// State registrations (inscrição estadual): the check-digit rules and the
// masks of each federation unit, as the state tax offices publish them
// through SINTEGRA.
//
// A registration is checked against the unit it belongs to; "ISENTO" (a
// company exempt from the registration) is accepted for every unit, in any
// case. Masks, by unit and count of numerals (9 stands for a numeral):
//
//   AC 13 99.999.999/999-99    MA  9 999999999          RJ  8 99.999.99-9
//   AL  9 999999999            MT 11 9999999999-9       RN  9 99.999.999-9
//   AP  9 999999999            MS  9 99999999-9         RN 10 99.9.999.999-9
//   AM  9 99.999.999-9         MG 13 999.999.999/9999   RS 10 999/9999999
//   BA  8 999999-99            PA  9 99-999999-9        RO  9 999.99999-9
//   BA  9 9999999-99           PB  9 99999999-9         RO 14 9999999999999-9
//   CE  9 99999999-9           PR 10 999.99999-99       RR  9 99999999-9
//   DF 13 99999999999-99       PE  9 9999999-99         SC  9 999.999.999
//   ES  9 99999999-9           PE 14 99.9.999.9999999-9 SP 12 999.999.999.999
//   GO  9 99.999.999-9         PI  9 999999999          SE  9 99999999-9
//   TO  9 999999999            TO 11 99999999999
//
// and a rural producer of SP, "P" and 12 numerals, P-99999999.9/999. A
// registration of MT with fewer than 11 numerals (1 to 10) is read with
// zeros in front, as that unit publishes it; every other unit needs the
// full count. Prefixes the units issue: AC 01, AL 24 then the kind of
// company (0, 3, 5, 7 or 8), AP 03, DF 07, GO 10, 11 or 15, MA 12, MS 28,
// PA 15, RN 20, RR 24; TO's 11 numerals carry the kind 01, 02, 03 or 99 in
// the third and fourth places. The other units take any numerals.
#pragma once

#include <string>
#include <string_view>

namespace vortaq::shell {

// True when uf is one of the 27 abbreviations of the federation units (the
// 26 states and DF), in capitals.
bool uf_valida(std::string_view uf);

// True when the registration, without ".", "/" and "-" and the blanks
// around it, is a valid registration of the unit (its abbreviation in any
// case; an unknown unit validates nothing).
bool ie_valida(std::string_view ie, std::string_view uf);

// The registration in the mask of the unit for its count of numerals;
// "ISENTO" for an exempt one. A unit that is not one of the 27, or a
// registration that is not numerals of a count the unit has a mask for,
// raises EConvertError. The check digits are not checked.
std::string formata_ie(std::string_view ie, std::string_view uf);

}  // namespace vortaq::shell
