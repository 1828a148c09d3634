# MX lookups go through the system resolver.
target_sources(sollerin_mail PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CharsetCodec.h ${CMAKE_CURRENT_LIST_DIR}/CharsetCodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MimeBuilder.h ${CMAKE_CURRENT_LIST_DIR}/MimeBuilder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DkimSigner.h ${CMAKE_CURRENT_LIST_DIR}/DkimSigner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ListHeaders.h ${CMAKE_CURRENT_LIST_DIR}/ListHeaders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SmtpCertificate.h ${CMAKE_CURRENT_LIST_DIR}/SmtpCertificate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServerCertificate.h ${CMAKE_CURRENT_LIST_DIR}/ServerCertificate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HostNames.h ${CMAKE_CURRENT_LIST_DIR}/HostNames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SmtpReply.h ${CMAKE_CURRENT_LIST_DIR}/SmtpReply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SmtpLink.h ${CMAKE_CURRENT_LIST_DIR}/SmtpLink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SmtpTransport.h ${CMAKE_CURRENT_LIST_DIR}/SmtpTransport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HtmlPictures.h ${CMAKE_CURRENT_LIST_DIR}/HtmlPictures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SmtpClient.h ${CMAKE_CURRENT_LIST_DIR}/SmtpClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImapMailbox.h ${CMAKE_CURRENT_LIST_DIR}/ImapMailbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BounceReport.h ${CMAKE_CURRENT_LIST_DIR}/BounceReport.cpp)
