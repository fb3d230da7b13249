#!/usr/bin/env bash
# One real taxpayer-register query in the SEFAZ homologation environment,
# by hand, outside CI (it reaches the government's service).
#
# Needs: a test (homologation) e-CNPJ certificate as a PKCS#12 file, its
# password, and the CNPJ to look up. Usage:
#   scripts/manual/consulta_sefaz_homologacao.sh cert.pfx senha 11222333000181 [SP]
#
# It posts the same envelope the program builds (SOAP 1.2, ConsCad 2.00) to
# the unit's homologation address with the certificate, and prints the
# reply; cStat 111/112 lists taxpayers, 259 none. The program does the same
# when "confignf" has operacao 0, serie the certificate's serial (as
# `openssl pkcs12 -in cert.pfx -nokeys | openssl x509 -noout -serial`
# prints it) and senha its password, with the file in "certificados" of the
# working folder.
set -euo pipefail
cert=${1:?PKCS#12 file}
senha=${2:?password}
cnpj=${3:?CNPJ digits}
uf=${4:-SP}
case "$uf" in
  SP) url=https://homologacao.nfe.fazenda.sp.gov.br/ws/cadconsultacadastro4.asmx ;;
  *) echo "No homologation address known here for $uf" >&2; exit 2 ;;
esac
envelope='<?xml version="1.0" encoding="utf-8"?><soap12:Envelope xmlns:soap12="http://www.w3.org/2003/05/soap-envelope"><soap12:Body><nfeDadosMsg xmlns="http://www.portalfiscal.inf.br/nfe/wsdl/CadConsultaCadastro4"><ConsCad xmlns="http://www.portalfiscal.inf.br/nfe" versao="2.00"><infCons><xServ>CONS-CAD</xServ><UF>'"$uf"'</UF><CNPJ>'"$cnpj"'</CNPJ></infCons></ConsCad></nfeDadosMsg></soap12:Body></soap12:Envelope>'
curl --fail-with-body --max-time 30 --cert-type P12 --cert "$cert:$senha" \
     -H 'Content-Type: application/soap+xml; charset=utf-8; action="http://www.portalfiscal.inf.br/nfe/wsdl/CadConsultaCadastro4/consultaCadastro"' \
     --data-binary "$envelope" "$url"
echo
