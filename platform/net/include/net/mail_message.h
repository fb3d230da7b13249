// An e-mail message and its wire form (RFC 5322 with MIME).
//
// The wire form is multipart/mixed: first the HTML text (UTF-8, Base64),
// then every attachment in the order given (Base64, named by the file's own
// name). Header texts that are not plain ASCII (the subject, the sender's
// name) are written as UTF-8 encoded-words, attachment names as RFC 2231
// parameters as well. Lines end in CR LF and none is longer than 78
// characters, so the form passes any SMTP server unchanged.
#pragma once

#include <string>
#include <vector>

namespace vortaq::net {

struct MailMessage {
  // The sender's address ("loja@example.com") and display name (UTF-8).
  std::string fromAddress;
  std::string fromName;
  // Every recipient, each in the To header and in the envelope.
  std::vector<std::string> to;
  std::string subject;
  // The HTML text, UTF-8.
  std::string html;
  // Paths of the files to attach, in order.
  std::vector<std::string> attachments;
};

// What makes one wire form differ from another of the same message; the
// tests fix it, senders take MailStamp::Now().
struct MailStamp {
  std::string date;       // "Sat, 12 Dec 2026 22:59:30 -0300"
  std::string boundary;   // of the multipart body
  std::string messageId;  // "<...@...>"

  static MailStamp Now(const std::string& fromAddress);
};

// An address usable in a header and the envelope: one "@", no blanks,
// control characters, brackets, commas or quotes.
bool IsPlainAddress(const std::string& address);

// The wire form of message; false (with the reason in error) when an address
// is not plain or an attachment cannot be read.
bool ComposeMail(const MailMessage& message, const MailStamp& stamp, std::string& wire,
                 std::string* error = nullptr);

// A header text as one or more UTF-8 "B" encoded-words when it is not plain
// printable ASCII, each word at most 68 characters, joined by CR LF and a
// blank (a folded header line); the text unchanged otherwise.
std::string EncodeHeaderText(const std::string& utf8);

// The Base64 form of bytes in lines of 76 characters, each ended by CR LF.
std::string Base64Lines(const std::string& bytes);

}  // namespace vortaq::net
