# The Debian packages the build, the tests and the program need, and the
# routine that installs those that are missing (as root). Sourced by
# scripts/test and scripts/run.
packages=(build-essential cmake ninja-build pkg-config python3
          libgtest-dev libgmock-dev libbenchmark-dev
          poppler-utils fonts-liberation
          zlib1g-dev libjpeg62-turbo-dev libicu-dev
          sqlite3 libsqlite3-dev openssl util-linux
          qt6-base-dev libqt6printsupport6 qt6-translations-l10n fonts-dejavu-core xvfb xauth
          libcurl4-openssl-dev libcups2-dev curl
          libpugixml-dev libssl-dev libxml2-utils mold locales desktop-file-utils)

# A shop's workstation runs in pt_BR.UTF-8; the tests run the program under it.
make_brazilian_locale() {
  locale -a 2>/dev/null | grep -qix 'pt_BR.utf8' && return 0
  ((EUID == 0)) || return 0
  localedef -i pt_BR -c -f UTF-8 pt_BR.UTF-8 || true
}

install_missing_packages() {
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || { make_brazilian_locale; return 0; }
  if ((EUID != 0)); then
    echo "Faltam pacotes (${missing[*]}): rode como root para instalá-los." >&2
    return 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
  make_brazilian_locale
}
