# Shared by scripts/run and scripts/test. Source it; it defines functions and changes nothing by itself.

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Debian packages the build and the tests need.
corvella_packages=(
  build-essential cmake ninja-build pkg-config
  nlohmann-json3-dev libspdlog-dev libfmt-dev libsodium-dev libsecret-1-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev
  xvfb xauth xdotool x11-utils imagemagick dbus gnome-keyring python3-gi gir1.2-secret-1
  libx11-dev libxcb1-dev libxcb-xkb-dev libx11-xcb-dev xclip webkit2gtk-driver x11-xkb-utils
  libcurl4-openssl-dev libssl-dev openssl ca-certificates libarchive-dev minisign
  libpng-dev librsvg2-bin libbrotli-dev libayatana-appindicator3-dev
  libvorbis-dev libpulse-dev libnotify-dev pulseaudio pulseaudio-utils sox python3-dbus
  # The fuzz targets: clang with libFuzzer and its sanitizers.
  clang-16 libclang-rt-16-dev
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs what is missing, and only that.
install_dependencies() {
  local missing=()
  local package
  for package in "${corvella_packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  # The page is built with Node.js 20.19 or later; Debian 12's own (18) is too old for it, so it is
  # only a last resort here.
  command -v node >/dev/null 2>&1 || missing+=(nodejs)
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# Builds one preset (release or test).
build_preset() {
  local preset=$1
  cmake --preset "$preset" -S "$repo_root" >/dev/null
  cmake --build --preset "$preset" --parallel "$(nproc)"
}

# Starts Xvfb on a free display and exports DISPLAY. Sets xvfb_pid.
start_virtual_display() {
  local number=90
  while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do
    number=$((number + 1))
  done
  # -noreset: without it the server resets when its last client leaves and keymap changes are lost.
  Xvfb ":$number" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  local tries=0
  until [ -e "/tmp/.X11-unix/X$number" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
      echo "Xvfb did not start on :$number" >&2
      return 1
    fi
    sleep 0.1
  done
  export DISPLAY=":$number"
}
