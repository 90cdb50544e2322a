# Sourced by run.sh and test.sh: installs what a fresh Debian machine lacks.
# Debian packages only, through apt-get; nothing is downloaded from elsewhere.

say() { printf '\n== %s (%s)\n' "$*" "$(date +%T)"; }
loud() { printf '\n!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n!! %s\n!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n' "$*" >&2; }

missing_packages() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
    done
}

as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"
    elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then sudo "$@"
    else return 1
    fi
}

# ensure_packages PKG...: returns non-zero when something is missing and cannot be installed.
ensure_packages() {
    local missing
    missing=$(missing_packages "$@")
    [ -z "$missing" ] && return 0
    say "installing: $(echo $missing)"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing ||
        { as_root apt-get update -q && as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing; }
}

# ensure_locale NAME INPUT CHARMAP, e.g. zh_CN.GBK zh_CN GBK
ensure_locale() {
    local want
    want=$(echo "$1" | tr 'A-Z' 'a-z' | tr -d '-')
    locale -a 2>/dev/null | tr 'A-Z' 'a-z' | tr -d '-' | grep -qx "$want" && return 0
    say "generating locale $1"
    as_root localedef -i "$2" -f "$3" "$1"
}

LINUX_PACKAGES="cmake make g++ nlohmann-json3-dev libboost1.81-dev libutfcpp-dev libgtest-dev googletest libbenchmark-dev binutils clang-format locales pkg-config python3 python3-build python3-setuptools python3-wheel python3-venv mono-mcs mono-runtime nuget"
WINDOWS_PACKAGES="g++-mingw-w64-x86-64 wine64"
FUZZ_PACKAGES="clang libclang-rt-14-dev"
# The editor's page in a real browser: Debian's chromium and a CJK font for
# its screenshots; node and npm for playwright-core (tests/edit, pinned in
# its package-lock.json; it downloads no browser).
BROWSER_PACKAGES="chromium fonts-wqy-microhei"
# A line of PCs over real SMB (tests/line/smb.sh): Samba servers in network
# namespaces, reached through a FUSE client, with faults made by nftables.
LINE_PACKAGES="samba smbclient smbnetfs fuse3 nftables iproute2"

# ensure_browser_tests: the packages, then `npm ci` in tests/edit when its
# lock file is newer than what is installed.
ensure_browser_tests() {
    ensure_packages $BROWSER_PACKAGES || return 1
    if ! command -v npm >/dev/null; then ensure_packages nodejs npm || return 1; fi
    local stamp=tests/edit/node_modules/.package-lock.json
    if [ ! -f "$stamp" ] || [ tests/edit/package-lock.json -nt "$stamp" ]; then
        say "npm ci in tests/edit (playwright-core)"
        (cd tests/edit && npm ci --no-audit --no-fund --loglevel=error) || return 1
    fi
}
