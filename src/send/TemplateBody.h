#pragma once
// A stored template's body as the compose panel holds it once the template
// is loaded: the editor's HTML as it was saved, its text, the pictures
// inserted through the editor (the local picture files the HTML names, which
// the editor takes back as inserted pictures) and every attachment. The
// command line sends with it what the window sends after loading the
// template; both hand it to the same message preparer.

#include "send/MessageInput.h"
#include "store/Profiles.h"

namespace sollerin::send {

// The local files a stored body names as pictures by file: URL, each once,
// in the order named: the editor's inserted pictures when it loads the body.
QStringList storedPictures(const QString& html);

// Fills the body, the pictures and the attachments of `in` from the template.
// A template saved before the formatted body was kept has its text alone:
// it goes as the HTML body line for line.
void setTemplateBody(MessageInput& in, const store::TemplateRow& stored);

} // namespace sollerin::send
