# Shared by scripts/run, scripts/test and scripts/bench: installs what is missing, configures
# and builds. Sourced, not run.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${DEEPCUT_BUILD_DIR:-$repo_root/build}"

# Installs every package named in the given lists (one per line, # for comments) that is not
# installed yet; uses sudo when not root.
install_packages() {
    local missing=()
    local package
    for list in "$@"; do
        while read -r package; do
            package="${package%%#*}"
            package="${package//[[:space:]]/}"
            [ -n "$package" ] || continue
            dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
                || missing+=("$package")
        done < "$list"
    done

    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

configure() {
    cmake -S "$repo_root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@" > /dev/null
}

build() {
    cmake --build "$build_dir" --parallel "$(nproc)" "$@"
}
