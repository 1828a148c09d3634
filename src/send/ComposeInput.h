#pragma once
// The values of a message as the compose and SMTP panels hold them at the
// moment of sending.

#include "compose/MessageFields.h"
#include "send/MessageInput.h"

#include <functional>

namespace sollerin::send {

// The body's HTML and text, kept until the editor's text changes, so that a
// run of many messages converts the document once.
class BodyCache {
public:
    explicit BodyCache(std::function<compose::BodyTexts()> read) : read_(std::move(read)) { }
    // The editor's text has changed.
    void invalidate() { valid_ = false; }
    void read(MessageInput& in);

private:
    std::function<compose::BodyTexts()> read_;
    bool valid_ = false;
    compose::BodyTexts body_;
};

// The fields read without the body (compose::Body::Skip); the body comes from the cache.
MessageInput readComposeInput(const compose::MessageFields& fields, BodyCache& body);

} // namespace sollerin::send
