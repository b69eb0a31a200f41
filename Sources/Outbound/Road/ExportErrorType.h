#pragma once

// Error types of the export library. They share one number space with the program-wide error
// channel (ErrorSignaller), so a number is never reused for another meaning. Free numbers
// inside the range: 51 to 55, 65, 69, 73, 88 and 90.
namespace ExportErrorType
{
// Type 1 is shared by three unrelated conditions.
constexpr int DEMNoAltitudes = 1;
constexpr int EndomondoInvalidOutput = 1;
constexpr int TaiwanStridelyNoActivityNum = 1;

constexpr int AnonymousUploadReply = 41;
constexpr int AnonymousUploadSsl = 42;
constexpr int DEMReply = 43;
constexpr int DEMSsl = 44;

constexpr int CSVFile = 45;
constexpr int FITFile = 46;
constexpr int GPXFile = 47;
constexpr int KMLFile = 48;
constexpr int PWXContent = 49;
constexpr int TCXContent = 50;

constexpr int EndomondoReply = 56;
constexpr int EndomondoBody = 57;
constexpr int EndomondoOAuth = 58;
constexpr int EndomondoTimeout = 59;

constexpr int JawboneNoIds = 60;
constexpr int JawboneBody = 61;
constexpr int JawboneReply = 62;
constexpr int JawboneSsl = 63;

// Both a body that cannot be built and a reply without an entry id.
constexpr int MyFitnessPalBody = 64;
constexpr int MyFitnessPalReply = 66;
constexpr int MyFitnessPalSsl = 67;

// Both a body that cannot be built and a reply without a usable workout id.
constexpr int StridelyBody = 68;
constexpr int StridelyOAuth = 70;
constexpr int StridelyTimeout = 71;

// The MapMyFitness upload shares the Stridely code; its types are the Stridely ones plus this.
constexpr int MMFOffset = 4;
constexpr int MMFBody = StridelyBody + MMFOffset;
constexpr int MMFOAuth = StridelyOAuth + MMFOffset;
constexpr int MMFTimeout = StridelyTimeout + MMFOffset;

constexpr int NikePlusNoId = 76;
constexpr int NikePlusBody = 77;
constexpr int NikePlusReply = 78;
constexpr int NikePlusSsl = 79;
constexpr int NikePlusTimeout = 80;

// Both a profile without a user address and an upload without a location.
constexpr int RunKeeperNoLocation = 81;
constexpr int RunKeeperBody = 82;
constexpr int RunKeeperReply = 83;
constexpr int RunKeeperSsl = 84;

constexpr int StravaInvalidReply = 85;
constexpr int StravaTCX = 86;
// Both a failed reply and a status poll that reports an error.
constexpr int StravaReply = 87;
constexpr int StravaSsl = 89;

constexpr int TaiwanStridelyBody = 91;
constexpr int TaiwanStridelyReply = 92;
constexpr int TaiwanStridelySsl = 93;
}
