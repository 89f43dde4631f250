#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent; run as root on a fresh Debian 12 machine.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang-format clang-14 libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev libqt6opengl6-dev fonts-dejavu-core
  firebird-dev libfbclient2 firebird3.0-server firebird3.0-utils firebird3.0-examples
  libcurl4-openssl-dev libzip-dev libmariadb-dev mariadb-server libsodium-dev
  googletest libgtest-dev
  python3 python3-pyftpdlib python3-aiosmtpd python3-openssl
  openssh-server age curl
  zip unzip pigz procps openssl
  xvfb xauth x11-utils qt6-translations-l10n
  lintian desktop-file-utils mmdebstrap systemd-container
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: run as root to install: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  # The Firebird server package asks for a SYSDBA password; keep it non-interactive.
  echo "firebird3.0-server shared/firebird/enabled boolean false" | debconf-set-selections || true
  apt-get install -y --no-install-recommends "${missing[@]}"
  # openssh-server is here for the sshd program the SFTP tests start privately; a machine that
  # had no SSH service gets none running or enabled from this script.
  if [[ " ${missing[*]} " == *" openssh-server "* ]] && [ -d /run/systemd/system ]; then
    systemctl disable --now ssh.service >/dev/null 2>&1 || true
  fi
fi

# The SFTP export goes through libcurl, which must be built with libssh2 (Debian's is).
if ! curl -V | grep -qw sftp; then
  echo "install-deps: this libcurl has no SFTP support (curl -V lists no sftp)" >&2
  exit 1
fi
