// The HTML text of an e-mail (see shell/mail/corpo_html.h).
#include "shell/mail/corpo_html.h"

namespace vortaq::shell {

std::string corpo_html(std::vector<std::string>& linhas, const std::string& fantasia) {
  std::string html;
  for (std::size_t i = 0; i < linhas.size(); ++i) {
    // Changes the caller's own element, so passing the same vector twice would add a second "<br>"
    // to every line.
    linhas[i] += "<br>";
    // The break goes before every line but the first: "a" and "b" give "a<br>", CR LF, "b<br>",
    // and the signature follows directly.
    if (i > 0) html += "\r\n";
    html += linhas[i];
  }
  html +=
      "<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\">"
      "</head><body text=\"#000000\" bgcolor=\"#FFFFFF\">";
  html += "<br>Atenciosamente.";
  html += "<br>";
  html += fantasia;
  html += "<br>";
  html += "<br>Email gerado automaticamente, favor não responder!";
  html += "<br>Sistema Quorvel, para mais informações (90)4000-1234";
  html += "<br></body></html>";
  return html;
}

}  // namespace vortaq::shell
