/*
 * Fills one MessageInput from the panel fields and the body texts. The body comes through a cache
 * that converts the editor's document again only after invalidate().
 */
#include "send/ComposeInput.h"

namespace sollerin::send {

void BodyCache::read(MessageInput& in)
{
    // The first read converts the document; later reads reuse body_ until invalidate() clears
    // valid_.
    if (!valid_) {
        body_ = read_();
        valid_ = true;
    }
    in.bodyHtml = body_.html;
    in.bodyText = body_.text;
    in.bodyEmpty = body_.empty;
    in.pictures = body_.pictures;
}

MessageInput readComposeInput(const compose::MessageFields& f, BodyCache& body)
{
    MessageInput in;
    in.fromName = f.fromName;
    in.fromEmail = f.fromEmail;
    in.to = f.to;
    in.cc = f.cc;
    in.replyTo = f.replyTo;
    in.subject = f.subject;
    in.attachments = f.attachments;
    in.charset = f.charset;
    in.server = f.server;
    in.port = f.port;
    in.username = f.username;
    in.password = f.password;
    in.auth = f.auth;
    in.ssl = f.ssl;
    in.security = f.security;
    in.certServer = f.certServer;
    in.certSha256 = f.certSha256;
    in.sign = f.sign;
    in.encrypt = f.encrypt;
    // The body goes in last and fills only bodyHtml, bodyText, bodyEmpty and pictures.
    body.read(in);
    return in;
}

} // namespace sollerin::send
