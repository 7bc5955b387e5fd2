#!/usr/bin/env bash
# Builds the release package from a clean clone of HEAD: the 32-bit product, vexa-diag.exe, the
# French user guide (HTML and PDF, with screenshots of the real windows made now under Xvfb),
# LISEZMOI.txt, LICENCE.txt and NOUVEAUTES.txt (UTF-8 with a byte order mark and CR LF line ends,
# as Notepad reads them), zipped as dist/VexaII_Telescope-<version>.zip.
# Then checks the zip: the DLL passes tests/product_dll_check.sh, and the host stand-in loads it
# from the unpacked folder in an empty Wine prefix and reads its identity.
# Usage: scripts/release.sh            (uncommitted changes are not in the package)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

say() { echo "release: $*"; }
die() { echo "release: ÉCHEC : $*" >&2; exit 1; }

# Tools: the build and Wine (setup.sh), and the Debian packages of the guide and the zip.
scripts/setup.sh >/dev/null || die "scripts/setup.sh a échoué"
need=()
command -v pandoc >/dev/null || need+=(pandoc)
command -v weasyprint >/dev/null || need+=(weasyprint)
command -v zip >/dev/null || need+=(zip)
command -v unzip >/dev/null || need+=(unzip)
if [ ${#need[@]} -gt 0 ]; then
  say "installation de ${need[*]}"
  [ "$(id -u)" -eq 0 ] || die "paquets manquants (${need[*]}) : lancez ce script en root"
  log=$(mktemp)
  if ! { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}"; } >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    die "installation des paquets"
  fi
  rm -f "$log"
fi

version=$(sed -n 's/^project(VexaII VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || die "version introuvable dans la ligne project(VexaII VERSION x.y.z) de CMakeLists.txt"
git diff --quiet HEAD 2>/dev/null || say "attention : des modifications non validées ne sont pas dans le paquet (clone de HEAD)"
commit=$(git rev-parse --short HEAD)
say "version $version (commit $commit)"

work=$(mktemp -d /tmp/vexa-release.XXXXXX)
trap 'rm -rf "$work"' EXIT
git clone -q --no-hardlinks "$root" "$work/src"
git -C "$work/src" checkout -q "$(git rev-parse HEAD)"
cd "$work/src"
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR=$work/src
fi

# The product and the programs the checks and the screenshots use. The Wine tier's tree is the
# 32-bit product's wherever this machine runs 32-bit code.
build() {  # build DIR TARGETS... -- CMAKE ARGS...
  local dir=$1; shift
  local targets=()
  while [ "$1" != -- ]; do targets+=(--target "$1"); shift; done
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >"$work/cmake-$dir.log" 2>&1 || { tail -n 30 "$work/cmake-$dir.log"; die "configuration de $dir"; }
  cmake --build "$dir" -j "$(nproc)" "${targets[@]}" >"$work/build-$dir.log" 2>&1 || { tail -n 30 "$work/build-$dir.log"; die "compilation de $dir"; }
}
say "compilation du produit 32 bits"
build build-win VexaII_Telescope vexa-diag vexa-host -- -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686-posix.cmake
say "compilation du simulateur (natif)"
build build-native vexa-sim -- -DCMAKE_BUILD_TYPE=Release
tree=$(scripts/wine-tree.sh)
if [ "$tree" != build-win ]; then
  say "cette machine n'exécute pas le code 32 bits : captures d'écran avec la version 64 bits"
  build build-win64 VexaII_Telescope vexa-host -- -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64-posix.cmake
fi

say "captures des fenêtres (Xvfb)"
shots=$work/shots
VEXA_RENDER_BUILT=1 scripts/render-windows.sh "$shots" >"$work/render.log" 2>&1 || { tail -n 30 "$work/render.log"; die "scripts/render-windows.sh"; }

say "guide de l'utilisateur"
guide=$work/guide
mkdir -p "$guide/images"
cp docs/guide/*.svg docs/guide/guide.css "$guide/"
missing=()
for png in $(grep -oE 'images/[A-Za-z0-9_-]+\.png' docs/guide/guide.md | sort -u); do
  if [ -f "$shots/${png#images/}" ]; then cp "$shots/${png#images/}" "$guide/$png"; else missing+=("${png#images/}"); fi
done
[ ${#missing[@]} -eq 0 ] || die "capture(s) citée(s) par le guide mais absente(s) de scripts/render-windows.sh : ${missing[*]} (trouvées : $(cd "$shots" && ls *.png | tr '\n' ' '))"
sed "s/@VERSION@/$version/g" docs/guide/guide.md >"$guide/guide.md"
# typographie.lua: the French typography (apostrophes, no-break spaces, whole numbers).
(cd "$guide" && pandoc guide.md -f markdown-smart --standalone --toc --toc-depth=2 --metadata lang=fr --css guide.css \
   --lua-filter "$work/src/docs/guide/typographie.lua" --self-contained -o guide.html) || die "pandoc (HTML)"
(cd "$guide" && weasyprint guide.html guide.pdf 2>"$work/weasyprint.log") || { cat "$work/weasyprint.log"; die "weasyprint (PDF)"; }

say "paquet"
name=VexaII_Telescope-$version
pkg=$work/$name
mkdir -p "$pkg"
cp build-win/VexaII_Telescope.dll build-win/vexa-diag.exe "$pkg/"
cp "$guide/guide.html" "$pkg/Guide_VexaII.html"
cp "$guide/guide.pdf" "$pkg/Guide_VexaII.pdf"
# notepad_text: standard input as Notepad shows it: a UTF-8 byte order mark, CR LF line ends.
notepad_text() {
  printf '\xEF\xBB\xBF'
  sed 's/\r$//; s/$/\r/'
}
for f in LISEZMOI NOUVEAUTES; do
  sed "s/@VERSION@/$version/g" "docs/release/$f.txt" | notepad_text >"$pkg/$f.txt"
done
notepad_text <LICENCE >"$pkg/LICENCE.txt"
mkdir -p "$root/dist"
rm -f "$root/dist/$name.zip"
(cd "$work" && zip -q -r -X "$root/dist/$name.zip" "$name")

say "vérification du paquet"
check=$work/check
mkdir -p "$check"
unzip -q "$root/dist/$name.zip" -d "$check"
for f in VexaII_Telescope.dll vexa-diag.exe Guide_VexaII.html Guide_VexaII.pdf LISEZMOI.txt LICENCE.txt NOUVEAUTES.txt; do
  [ -s "$check/$name/$f" ] || die "$f manque dans le zip"
done
for f in LISEZMOI.txt LICENCE.txt NOUVEAUTES.txt; do
  python3 - "$check/$name/$f" <<'PY' || die "$f : pas lisible dans le Bloc-notes (UTF-8 avec BOM, fins de ligne CR LF)"
import sys
data = open(sys.argv[1], "rb").read()
ok = data.startswith(b"\xef\xbb\xbf")
data.decode("utf-8")
lines = data[3:].split(b"\n")
ok = ok and lines[-1] == b"" and all(line.endswith(b"\r") and b"\r" not in line[:-1] for line in lines[:-1])
sys.exit(0 if ok else 1)
PY
done
say "LISEZMOI.txt, LICENCE.txt et NOUVEAUTES.txt : UTF-8 avec BOM, fins de ligne CR LF"
mkdir -p "$check/tree"
cp "$check/$name/VexaII_Telescope.dll" "$check/tree/"
bash tests/product_dll_check.sh "$check/tree" >"$work/dll-check.log" 2>&1 || { cat "$work/dll-check.log"; die "tests/product_dll_check.sh sur la DLL du zip"; }
say "la DLL du zip passe tests/product_dll_check.sh"
if [ "$tree" = build-win ]; then
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  prefix=$work/prefix
  mkdir -p "$work/home"
  HOME=$work/home WINEARCH=win32 WINEPREFIX=$prefix /usr/lib/wine/wine wineboot -i >/dev/null 2>&1 || true
  cp build-win/vexa-host.exe "$check/$name/"
  out=$(cd "$check/$name" && HOME=$work/home WINEPREFIX=$prefix timeout 120 /usr/lib/wine/wine ./vexa-host.exe \
        "Z:${check//\//\\}\\$name\\VexaII_Telescope.dll" identity 2>&1) || { echo "$out"; die "vexa-host identity sur la DLL du zip"; }
  HOME=$work/home WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  echo "$out" | sed 's/^/  /'
  say "vexa-host.exe charge la DLL du zip dans un préfixe Wine vide et lit son identité"
else
  say "pas de vérification sous Wine : cette machine n'exécute pas le code 32 bits"
fi
ls -l "$root/dist/$name.zip"
