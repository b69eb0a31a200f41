#pragma once

#include <QObject>
#include <QString>

// What a partner's sign-in yields: the user's token, and what else the partner gives with it (the
// token secret of a signed service, a refresh token, the user's number there). Never logged.
struct PartnerTokens
{
    QString token;
    QString tokenSecret;
    QString refreshToken;
    QString userId;
};

// One sign-in with a partner service, under way from its making. It ends with exactly one
// finished(), always after the call that made it has returned, and does nothing more after that;
// deleting it stops it silently. Pages that the user must see come as showWebPage().
class PartnerSignInRun : public QObject
{
    Q_OBJECT
public:
    // A partner's answer to a sign-in request (a token answer) larger than this is not one.
    static constexpr qint64 MAX_REPLY_BYTES = 64 * 1024;

    explicit PartnerSignInRun(QObject* aParent = nullptr);
    ~PartnerSignInRun() override;

    bool isFinished() const;
    // Valid once finished(true) came.
    const PartnerTokens& tokens() const;

signals:
    void showWebPage(QString aUrl);
    void finished(bool aSignedIn);

protected:
    // The first call wins; finished() follows from the event loop.
    void finish(bool aSignedIn, const PartnerTokens& aTokens = PartnerTokens());

private:
    bool iFinished = false;
    PartnerTokens iTokens;
};
