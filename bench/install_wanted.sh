# Sourced by the benchmark scripts: install_wanted PACKAGE... installs the Debian packages that
# are missing, as root or with sudo where it may, and says which could not be had; the caller
# skips what needs them.
install_wanted() {
  local sudo=() want=() package
  if [[ $(id -u) -ne 0 ]] && command -v sudo >/dev/null; then
    sudo=(sudo -n)
  fi
  for package in "$@"; do
    dpkg -s "$package" >/dev/null 2>&1 || want+=("$package")
  done
  if ((${#want[@]} > 0)); then
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${want[@]}" >/dev/null 2>&1 ||
      echo "note: could not install ${want[*]}; what needs them is skipped" >&2
  fi
}
