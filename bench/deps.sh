# Sourced by bench/run.sh and bench/compare: brings in the Debian packages
# the benchmarks need. The project's own scripts/deps.sh decides when it
# exists; otherwise missing packages are installed with apt-get when running
# as root, and named when not.
bench_need_packages() {
    local root=$1 group=$2
    shift 2
    if [ -x "$root/scripts/deps.sh" ]; then
        "$root/scripts/deps.sh" "$group"
        return
    fi
    local missing=() p
    for p in "$@"; do
        [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "installing: ${missing[*]}" >&2
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
    else
        echo "missing Debian packages (install them as root): ${missing[*]}" >&2
        return 1
    fi
}

# Building the release preset and running sgibench.
BENCH_BUILD_PACKAGES=(cmake g++ g++-multilib libstb-dev lomiri-wallpapers-20.04)
# The other SGI codecs that bench/compare runs, and the Python they need.
BENCH_PEER_PACKAGES=(imagemagick netpbm python3 python3-pil openimageio-tools)
# Drawing bench/compare's table (bench/chart.py).
BENCH_CHART_PACKAGES=(python3-matplotlib)
