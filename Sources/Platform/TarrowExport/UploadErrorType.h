#pragma once

// Error numbers of the uploads to the maker's activity service. They live in the program-wide
// error number space (the export library leaves 51 to 55 free for this upload), so an upload
// error never reads as another library's. 0 is success.
namespace UploadErrorType
{
constexpr int None = 0;
// The stored file is gone or cannot be read.
constexpr int StoredFile = 51;
// No answer that could be used: network failure, HTTP error status, no upload address.
constexpr int Reply = 52;
// The TLS handshake failed; never ignored.
constexpr int Ssl = 53;
// No answer within the time-out, or the service still worked on the files after the last poll.
constexpr int Timeout = 54;
// The service answered but did not accept every file, or its answer was not our JSON.
constexpr int NotAccepted = 55;
}
