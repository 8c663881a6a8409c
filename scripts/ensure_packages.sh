# Sourced by the build scripts: ensure_packages NAME PACKAGE... installs the Debian packages that
# are missing (as root), or names them (otherwise).  A failed install is reported, not fatal.
ensure_packages() {
  local caller=$1
  shift
  local missing=() p
  for p in "$@"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
  ((${#missing[@]})) || return 0
  if [[ $(id -u) -eq 0 ]]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq || true
    apt-get install -y -qq --no-install-recommends "${missing[@]}" ||
      echo "$caller: could not install: ${missing[*]}" >&2
  else
    echo "$caller: missing packages: ${missing[*]} (run as root to install them)" >&2
  fi
}
