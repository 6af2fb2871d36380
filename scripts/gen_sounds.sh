#!/usr/bin/env bash
# Regenerates the bundled game's music and sound effects (package/www/sound/*.ogg) with sox. The files
# are committed; run this only after changing a tune here.
set -euo pipefail
cd "$(dirname "$0")/.."
out=package/www/sound
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rate=22050

# note NAME SECONDS FREQ [WAVE]: one plucked note with a short fade, into $tmp/NAME.wav
note() {
  local wave=${4:-triangle}
  sox -q -n -r $rate -c 1 -b 16 "$tmp/$1.wav" synth "$2" "$wave" "$3" fade q 0.005 "$2" 0.04 vol 0.6
}
rest() { sox -q -n -r $rate -c 1 -b 16 "$tmp/$1.wav" trim 0 "$2"; }
# ogg IN... OUT: concatenates the inputs into one Ogg Vorbis file.
ogg() { local args=("$@"); local n=${#args[@]}; sox -q "${args[@]:0:n-1}" -C 3 "${args[n-1]}"; }

# Effects.
note r1 0.07 784; note r2 0.07 988; note r3 0.14 1319
ogg "$tmp/r1.wav" "$tmp/r2.wav" "$tmp/r3.wav" "$out/rescue.ogg"
sox -q -n -r $rate -c 1 "$tmp/bite.wav" synth 0.35 sawtooth 95 tremolo 28 90 lowpass 900 fade 0.01 0.35 0.15 vol 0.8
ogg "$tmp/bite.wav" "$out/bite.ogg"
sox -q -n -r $rate -c 1 "$tmp/lost.wav" synth 0.45 sine 620-220 fade 0 0.45 0.2 vol 0.6
ogg "$tmp/lost.wav" "$out/lost.ogg"
note w1 0.12 523; note w2 0.12 659; note w3 0.12 784; note w4 0.4 1047
ogg "$tmp/w1.wav" "$tmp/w2.wav" "$tmp/w3.wav" "$tmp/w4.wav" "$out/win.ogg"
note l1 0.2 440; note l2 0.2 392; note l3 0.2 349; note l4 0.5 262
ogg "$tmp/l1.wav" "$tmp/l2.wav" "$tmp/l3.wav" "$tmp/l4.wav" "$out/lose.ogg"

# Music: an eight-bar loop at 132 beats a minute, a melody over a bass line.
beat=0.227
melody="659 784 880 784 659 587 523 0  587 659 784 659 587 523 587 0
        659 784 880 1047 880 784 659 0  587 659 587 523 494 523 523 0"
bass="131 196 131 196 175 262 175 262 147 220 147 220 196 247 196 247
      131 196 131 196 175 262 175 262 147 220 196 247 131 196 131 0"
parts=(); i=0
for f in $melody; do
  if [ "$f" = 0 ]; then rest "m$i" $beat; else note "m$i" $beat "$f"; fi
  parts+=("$tmp/m$i.wav"); i=$((i + 1))
done
sox -q "${parts[@]}" "$tmp/melody.wav"
parts=(); i=0
for f in $bass; do
  if [ "$f" = 0 ]; then rest "b$i" $beat; else note "b$i" $beat "$f" sine; fi
  parts+=("$tmp/b$i.wav"); i=$((i + 1))
done
sox -q "${parts[@]}" "$tmp/bass.wav"
sox -q -m -v 0.7 "$tmp/melody.wav" -v 0.9 "$tmp/bass.wav" "$tmp/music.wav"
ogg "$tmp/music.wav" "$out/music.ogg"
ls -l "$out"
