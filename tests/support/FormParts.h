/*
 * formParts takes the boundary from the request's Content-Type and walks the body from one
 * delimiter to the next, reading each part's header block and the bytes up to the CRLF before the
 * following delimiter into a FormPart. Any deviation is reported through gtest, and whatever parts
 * were found so far are still returned.
 */
#pragma once

// The parts of a multipart/form-data body as a server received it.
#include "support/LocalHttpServer.h"

#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

#include <vector>

// One part of a multipart/form-data body.
struct FormPart
{
    QList<LocalHttpServer::Header> headers;
    QByteArray body;

    // Names compare without case; the first matching header wins, and an absent one gives an empty
    // array.
    QByteArray header(const QByteArray& name) const
    {
        for (const LocalHttpServer::Header& h : headers)
        {
            if (h.first.toLower() == name.toLower())
                return h.second;
        }
        return QByteArray();
    }
};

// Splits a recorded form upload at the boundary its Content-Type names; fails the test when the
// body is not well formed.
inline std::vector<FormPart> formParts(const LocalHttpServer::Request& request)
{
    std::vector<FormPart> parts;
    const QByteArray type = request.header("Content-Type");
    const QByteArray prefix = "multipart/form-data; boundary=";
    if (!type.startsWith(prefix))
    {
        ADD_FAILURE() << "Content-Type: " << type.toStdString();
        return parts;
    }
    QByteArray boundary = type.mid(prefix.size());
    if (boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    const QByteArray& body = request.body;
    if (!body.startsWith(delimiter))
    {
        ADD_FAILURE() << "body does not start with the boundary";
        return parts;
    }
    int at = delimiter.size();
    // After a delimiter, CRLF means another part follows; anything else, normally the closing
    // "--", ends the loop.
    while (body.mid(at, 2) == "\r\n")
    {
        at += 2;
        const int headersEnd = body.indexOf("\r\n\r\n", at);
        const int next = body.indexOf("\r\n" + delimiter, at);
        if (headersEnd < 0 || next < 0 || headersEnd > next)
        {
            ADD_FAILURE() << "part without headers or end";
            return parts;
        }
        FormPart part;
        for (const QByteArray& line : body.mid(at, headersEnd - at).split('\n'))
        {
            const QByteArray trimmed = line.trimmed();
            const int colon = trimmed.indexOf(':');
            if (colon > 0)
                part.headers.append({trimmed.left(colon).trimmed(), trimmed.mid(colon + 1).trimmed()});
        }
        part.body = body.mid(headersEnd + 4, next - headersEnd - 4);
        parts.push_back(part);
        // Skips the CRLF and the delimiter: with boundary "b", at lands just after "--b", where
        // CRLF or "--" follows.
        at = next + 2 + delimiter.size();
    }
    // Everything after the last delimiter must be exactly "--" and CRLF, so trailing bytes or a
    // missing close fail the test.
    EXPECT_EQ(body.mid(at), "--\r\n");
    return parts;
}
