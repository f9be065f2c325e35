#!/bin/sh
# Synthesises the two receipt sounds into resources/Sounds/:
#   sale.mp3    a short "ka-ching": a drawer click, then a small bell
#   remove.wav  a paper tear: band-limited noise torn into irregular crackles
# The generated files are committed; building needs none of this. Regenerating
# needs sox with MP3 support (Debian: sox libsox-fmt-mp3).
set -eu
out="$(cd "$(dirname "$0")/.." && pwd)/resources/Sounds"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
# -R: repeatable noise, so the same script gives the same files.
sx() { sox -R -V1 "$@"; }

rate=44100

# "ka": the drawer's latch, a short burst of bright noise over a low knock.
sx -n -r $rate -c 1 "$work/latch.wav" synth 0.035 whitenoise band 3200 1800 fade q 0.001 0.035 0.03 gain -6
sx -n -r $rate -c 1 "$work/knock.wav" synth 0.06 sine 190 fade q 0.001 0.06 0.055 gain -8
sx -m "$work/latch.wav" "$work/knock.wav" "$work/ka.wav"

# "ching": bell partials, the higher ones dying sooner.
i=0
for spec in "2637 1.10 -4" "3951 0.85 -9" "5274 0.60 -13" "7040 0.35 -18" "3135 0.95 -12"; do
    set -- $spec
    sx -n -r $rate -c 1 "$work/p$i.wav" synth "$2" sine "$1" fade q 0.003 "$2" "$(awk "BEGIN{print $2 - 0.01}")" gain "$3"
    i=$((i + 1))
done
sx -m "$work"/p0.wav "$work"/p1.wav "$work"/p2.wav "$work"/p3.wav "$work"/p4.wav "$work/ching.wav"
# A second, softer strike makes it ring like a till bell.
sx "$work/ching.wav" "$work/ching2.wav" gain -9 pad 0.19

sx "$work/ka.wav" "$work/ka-pad.wav" pad 0 1.2
sx "$work/ching.wav" "$work/ching-pad.wav" pad 0.07
sx -m "$work/ka-pad.wav" "$work/ching-pad.wav" "$work/ching2.wav" "$work/sale.wav" \
    reverb 18 50 60 trim 0 1.25 fade q 0 1.25 0.3 gain -n -3
sx "$work/sale.wav" -C 128 "$out/sale.mp3"

# The tear: pink noise, band-passed to the paper's rustle, chopped by three
# tremolos at unrelated rates into an uneven rip that gets louder, then stops.
sx -n -r $rate -c 1 -b 16 "$out/remove.wav" synth 0.42 pinknoise \
    highpass 900 lowpass 7000 \
    tremolo 23 70 tremolo 41 60 tremolo 67 45 \
    fade t 0.12 0.42 0.08 gain -n -4
echo "wrote $out/sale.mp3 and $out/remove.wav"
