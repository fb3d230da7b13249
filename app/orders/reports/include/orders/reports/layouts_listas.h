// The six page layouts besides the single-order reports (layouts_os.h):
// the technical sheet, the check-list and the payments receipt of the order
// current in qros, the list of orders over qros, and the two service
// listings over the data module's in-memory lists. Arial unless said
// otherwise; amounts print through their fields' display texts; margins
// 10 mm all round.
//
//   cria_qrfichatecnica  Letter portrait. Page header 17.5 (fantasia, the
//                        label titulo with number and date), title 89.4
//                        (object block without funcion, requested service,
//                        customer, notes obs_os and obs_padrao), a detail
//                        6.6 once (the two column headings), one 4.5 band
//                        per material line (tblos1)
//   cria_qrchklst        A4 portrait. Page header 41.3 (shop, the strip
//                        titulo), title 54.5 (object, customer, "CHECK-LIST"
//                        and the column headings), one 5.8 band per
//                        check-list line (tblos7), the observations column
//                        left empty
//   cria_qros1           A4 portrait. Page header 39.7 (shop, "Página.:",
//                        the order strip with its closing date), title 77.8
//                        (customer, object), one 26.5 band per payment
//                        (tblos10) with its value in words, summary 6.9
//                        (the order's vl_recebido)
//   cria_qrlistaos       A4 landscape. Page header 46.3 (shop, "Pg.", the
//                        strip with "Emitido em", the label periodo), title
//                        5.8 (column headings), one 4.8 band per row of
//                        qros, summary 18.5 (labels pc, mo, desp, total)
//   cria_qrlistamo       A4 landscape, titled "Listagem de Serviços". No
//                        page header: title 47.4 (shop, the strip with the
//                        label QRLabel9 and the date, column headings), one
//                        4.8 band per row of tbllistaserv, summary 5.8
//                        (label total)
//   cria_qrresumofunc    Letter portrait. Page header 48.4 (shop, "Pg.:",
//                        the strip with the label QRLabel3 and the date,
//                        column headings), one 5.8 band per row of
//                        tbllistaservfunc, summary 7.9 (label total)
//
// The logo images are named qrlogo. Labels the callers fill have the
// design text "0,00" (amounts) or none.
#pragma once

#include <memory>

#include "report/report.h"

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

std::unique_ptr<report::TReport> cria_qrfichatecnica(shell::Tdm& dm);
std::unique_ptr<report::TReport> cria_qrchklst(shell::Tdm& dm);
std::unique_ptr<report::TReport> cria_qros1(shell::Tdm& dm);
std::unique_ptr<report::TReport> cria_qrlistaos(shell::Tdm& dm);
std::unique_ptr<report::TReport> cria_qrlistamo(shell::Tdm& dm);
std::unique_ptr<report::TReport> cria_qrresumofunc(shell::Tdm& dm);

}  // namespace vortaq::orders
