#!/usr/bin/env bash
# Installs what is missing, builds the plug-in, installs it into ~/.lv2 and ~/.vst3, then renders
# an audio file through the installed LV2 plug-in in a host and prints where the result is.
# The arguments are checked before anything is installed or built.
set -euo pipefail
root="$(cd -- "$(dirname -- "$0")/.." && pwd)"

usage() {
    local demo
    demo="$(bash "$root/scripts/build-folder.sh" release)"
    echo "usage: scripts/run.sh [--] [INPUT [OUTPUT.wav]]"
    echo "  INPUT: a mono or stereo .wav, .bwf, .aif, .aiff, .flac or Ogg Vorbis .ogg file (default: a demo signal written into ${demo#"$root/"})"
    echo "  OUTPUT: where the render goes, a WAV file whose name ends in .wav (default: beside INPUT, S.wav -> S-VEQ2.wav, S.E -> S-VEQ2.E.wav)"
    echo "  --: ends the options, for names that begin with a dash"
    echo "  environment: VEQ2_JOBS=n build jobs (default: the cores)"
}

# Says what is wrong in one line and leaves with status 2.
refuse() {
    echo "scripts/run.sh: $*" >&2
    exit 2
}

# --- what an input holds: read with od alone, before the build ----------------------------------
# Every walk over a file's chunks or blocks is bounded in steps, and reads a few bytes at offsets
# it seeks to, so a corrupt size ends the walk rather than reading on.

# The first bytes of the file being checked, as hex: most reads are served from them.
head_file=""
head_hex=""
head_bytes=8192
load_head() {
    head_file="$1"
    head_hex="$(od -An -tx1 -v -N "$head_bytes" -- "$1" 2>/dev/null || true)"
    head_hex="${head_hex//[$' \n']/}"
}

# Sets hex to COUNT bytes of FILE from OFFSET as one hex string; fewer where the file ends.
read_hex() {
    hex=""
    if [ "$1" = "$head_file" ] && [ "${#head_hex}" -lt $((2 * head_bytes)) ]; then
        # The whole file is there.
        [ "$2" -ge "$head_bytes" ] || hex="${head_hex:$((2 * $2)):$((2 * $3))}"
    elif [ "$1" = "$head_file" ] && [ $(($2 + $3)) -le "$head_bytes" ]; then
        hex="${head_hex:$((2 * $2)):$((2 * $3))}"
    else
        hex="$(od -An -tx1 -v -j "$2" -N "$3" -- "$1" 2>/dev/null || true)"
        hex="${hex//[$' \n']/}"
    fi
}

hex_at() {
    local hex
    read_hex "$@"
    echo "$hex"
}

# Sets number to the unsigned number in COUNT bytes of FILE at OFFSET, le or be; empty where the
# file ends first. One too large for the shell's numbers reads as 2^62.
read_number() {
    local hex swapped="" i
    number=""
    read_hex "$1" "$2" "$3"
    [ "${#hex}" -eq $(($3 * 2)) ] || return 0
    if [ "${4:-be}" = le ]; then
        for ((i = ${#hex} - 2; i >= 0; i -= 2)); do swapped+="${hex:i:2}"; done
        hex="$swapped"
    fi
    number=$((16#$hex))
    [ "$number" -ge 0 ] || number=$((1 << 62))
}

number_at() {
    local number
    read_number "$@"
    echo "$number"
}

file_size() {
    stat -L -c %s -- "$1"
}

# Nothing for the mono or stereo track the plug-in takes, else why not.
channels_problem() {
    [ -n "$1" ] || { echo "its format header is cut short"; return 1; }
    [ "$1" -ge 1 ] && [ "$1" -le 2 ] && return 0
    echo "it has $1 channels; the plug-in takes 1 or 2 (a mono or stereo track)"
    return 1
}

# A RIFF or RF64 WAVE file, walked as the host walks it: the chunks from byte 12 (little-endian
# sizes, padded to even) up to the end its RIFF size gives (the file's end for a size of 0) need a format chunk of samples the
# host reads (PCM of 8, 16, 24 or 32 bits, 32-bit float) and a data chunk holding a frame at
# least, in either order. RF64 keeps its sizes in a ds64 chunk that comes first. A data chunk
# longer than the file (a recording cut off, or one streamed with its size unknown) holds the
# frames up to the file's end.
wav_problem() {
    local file="$1" size end offset id length step tag="" bits="" channels="" align="" data="" rf64_data="" ds64 hex number
    size="$(file_size "$file")"
    # A RIFF size of 0, as one of 0xFFFFFFFF, is a length its writer left unknown: the chunks go
    # on to the file's end.
    end="$(number_at "$file" 4 4 le)"
    if [ "${end:-0}" -eq 0 ]; then end="$size"; else end=$((end + 8)); fi
    if [ "$(hex_at "$file" 0 4)" = 52463634 ]; then   # RF64: ds64 holds the RIFF and data sizes
        # Cut before the end of its ds64 chunk (12 + 8 + 28 bytes), it holds nothing.
        [ "$size" -ge 48 ] || { echo "it holds no audio frames"; return 0; }
        ds64="$(number_at "$file" 16 4 le)"
        if [ "$(hex_at "$file" 12 4)" != 64733634 ] || [ "$ds64" -lt 28 ]; then
            echo "an RF64 file without its ds64 chunk first"
            return 0
        fi
        end=$(($(number_at "$file" 20 8 le) + 8))
        rf64_data="$(number_at "$file" 28 8 le)"
    fi
    [ "$end" -le "$size" ] || end="$size"
    offset=12
    for ((step = 0; step < 512 && offset + 8 <= end; step++)); do
        read_hex "$file" "$offset" 4
        id="$hex"
        read_number "$file" $((offset + 4)) 4 le
        length="$number"
        case "$id" in
            666d7420)   # fmt : format tag, channels, rate, bytes a second, bytes a frame
                tag="$(number_at "$file" $((offset + 8)) 2 le)"
                channels="$(number_at "$file" $((offset + 10)) 2 le)"
                align="$(number_at "$file" $((offset + 20)) 2 le)"
                bits="$(number_at "$file" $((offset + 22)) 2 le)"
                if [ "$tag" = 65534 ]; then   # extensible: the sub-format's tag in its first bytes
                    tag=""
                    [ "$length" -lt 40 ] || tag="$(number_at "$file" $((offset + 32)) 4 le)"
                fi ;;
            64617461)   # data
                if [ -z "$data" ]; then
                    [ -z "$rf64_data" ] || length="$rf64_data"
                    data=$((size - offset - 8))
                    [ "$length" -ge "$data" ] || data="$length"
                fi ;;
        esac
        [ -z "$channels" ] || [ -z "$data" ] || break
        offset=$((offset + 8 + length + length % 2))
    done
    [ -n "$channels" ] || { echo "no format chunk"; return 0; }
    case "$tag" in
        1|3) ;;   # PCM, float
        *) echo "its samples are not PCM or float (format ${tag:-unknown}), which the host does not read: convert it to a PCM WAV or FLAC file"
           return 0 ;;
    esac
    case "$tag:$bits" in
        *:|1:8|1:16|1:24|1:32|3:32) ;;
        1:*) echo "its samples are $bits-bit PCM, which the host does not read: convert it to a 32-bit float or PCM WAV file"
             return 0 ;;
        *) echo "its samples are $bits-bit float, which the host does not read: convert it to a 32-bit float or PCM WAV file"
           return 0 ;;
    esac
    channels_problem "$channels" || return 0
    [ -n "$align" ] && [ "$align" -ge 1 ] || align=1
    [ -n "$data" ] && [ "$data" -ge "$align" ] || echo "it holds no audio frames"
}

# An AIFF or AIFC file: the chunks from byte 12 (big-endian sizes, padded to even) need a COMM
# chunk (channels, then the frame count) and sound data in an SSND chunk.
aiff_problem() {
    local file="$1" size offset id length step channels="" frames="" sound="" skip compression="" hex number
    size="$(file_size "$file")"
    offset=12
    for ((step = 0; step < 512 && offset + 8 <= size; step++)); do
        read_hex "$file" "$offset" 4
        id="$hex"
        read_number "$file" $((offset + 4)) 4 be
        length="$number"
        case "$id" in
            434f4d4d)   # COMM; in AIFC, the compression after the rate
                channels="$(number_at "$file" $((offset + 8)) 2 be)"
                frames="$(number_at "$file" $((offset + 10)) 4 be)"
                [ "$length" -le 18 ] || compression="$(hex_at "$file" $((offset + 26)) 4)" ;;
            53534e44)   # SSND: the offset to the first frame, the block size, then the frames
                skip="$(number_at "$file" $((offset + 8)) 4 be)"
                sound=$((size - offset - 16 - ${skip:-0}))
                [ "$length" -ge $((8 + ${skip:-0} + sound)) ] || sound=$((length - 8 - ${skip:-0})) ;;
        esac
        [ -z "$frames" ] || [ -z "$sound" ] || break
        offset=$((offset + 8 + length + length % 2))
    done
    [ -n "$frames" ] || { echo "no format chunk (COMM)"; return 0; }
    case "$compression" in
        ""|4e4f4e45|74776f73|736f7774|666c3332|464c3332) ;;   # NONE, twos, sowt, fl32, FL32
        666c3634|464c3634)   # fl64, FL64
           echo "its samples are 64-bit float, which the host does not read: convert it to a 32-bit float or PCM WAV file"
           return 0 ;;
        *) echo "its samples are compressed ($(printf '%b' "$(sed 's/../\\x&/g' <<<"$compression")")), which the host does not read: convert it to WAV or FLAC"
           return 0 ;;
    esac
    channels_problem "$channels" || return 0
    [ "$frames" -gt 0 ] && [ -n "$sound" ] && [ "$sound" -gt 0 ] || echo "it holds no audio frames"
}

# A FLAC stream from byte START: fLaC, then metadata blocks (a last-block flag and a type in one
# byte, a 24-bit size), the first of them STREAMINFO, then the frames. A whole first frame is what
# the decoder needs to give any audio: a frame sync (0xFFF8 or 0xFFF9) right after the metadata,
# and its end within the file, known when the file reaches past the largest frame STREAMINFO
# gives, or by the next frame's sync past its smallest one. A stream of one block has no next
# frame.
flac_problem() {
    local file="$1" size offset step header last=no info hex number min_frame max_frame max_block total tail
    size="$(file_size "$file")"
    offset=$(($2 + 4))
    header="$(number_at "$file" "$offset" 1)"
    info="$(hex_at "$file" $((offset + 4 + 12)) 1)"
    if [ -z "$header" ] || [ $((header & 127)) -ne 0 ] || [ -z "$info" ]; then
        echo "no stream information (STREAMINFO) block"
        return 0
    fi
    # Byte 12 of STREAMINFO: the rate's last four bits, the channels less one, a bit of the depth.
    channels_problem $((((16#$info >> 1) & 7) + 1)) || return 0
    # STREAMINFO: the largest block (bytes 2-3), the smallest and largest frame (4-6, 7-9), the
    # total samples (the last 36 bits of 13-17, 0 when unknown).
    max_block="$(number_at "$file" $((offset + 6)) 2)"
    min_frame="$(number_at "$file" $((offset + 8)) 3)"
    max_frame="$(number_at "$file" $((offset + 11)) 3)"
    total="$(number_at "$file" $((offset + 17)) 5)"
    total=$((${total:-0} & 0xfffffffff))
    for ((step = 0; step < 512 && offset + 4 <= size; step++)); do
        read_number "$file" "$offset" 1
        header="$number"
        read_number "$file" $((offset + 1)) 3 be
        [ -n "$number" ] || break
        offset=$((offset + 4 + number))
        if [ $((header & 128)) -ne 0 ]; then
            last=yes
            break
        fi
    done
    case "$last:$(hex_at "$file" "$offset" 2)" in
        yes:fff8|yes:fff9) ;;
        *) echo "it holds no audio frames"; return 0 ;;
    esac
    min_frame=$((${min_frame:-0} > 0 ? min_frame : 1))
    [ $((offset + min_frame)) -le "$size" ] || { echo "it holds no audio frames"; return 0; }
    [ "$total" -gt "${max_block:-0}" ] || return 0
    [ "${max_frame:-0}" -eq 0 ] || [ $((offset + max_frame)) -gt "$size" ] || return 0
    # The next frame's sync, byte-aligned, within the largest frame a stream may have (16 MiB).
    tail="$(od -An -tx1 -v -j $((offset + min_frame)) -N $((${max_frame:-0} > 0 ? max_frame : 16777216)) -- "$file" 2>/dev/null | tr -d '\n' || true)"
    case "$tail" in
        *" ff f8"*|*" ff f9"*) ;;
        *) echo "it holds no audio frames" ;;
    esac
}

# Fails when pages of the Ogg stream with SERIAL (as hex) are found in the file's last 128 KiB
# but none of them gives a granule position (its frames so far) other than 0, or -1 (no packet
# ends there): then the stream holds its headers alone. Every page found counts, so a last page
# damaged, or with a granule position past all sense, does not hide the audio before it; what
# damage costs is the tools' to say.
vorbis_frames_known() {
    local file="$1" serial="$2" size start tail at granule seen=""
    size="$(file_size "$file")"
    start=$((size > 131072 ? size - 131072 : 0))
    tail="$(od -An -tx1 -v -j "$start" -- "$file" 2>/dev/null | tr -d '\n' || true)"
    # Each byte is three characters, " xx": the offsets of "OggS" from the last.
    for at in $(grep -bo ' 4f 67 67 53' <<<"$tail" | cut -d: -f1 | sort -rn | head -n 512); do
        at=$((start + at / 3))
        [ "$(hex_at "$file" $((at + 14)) 4)" = "$serial" ] || continue
        seen=1
        granule="$(hex_at "$file" $((at + 6)) 8)"
        case "$granule" in
            0000000000000000|ffffffffffffffff) ;;
            ????????????????) return 0 ;;
        esac
    done
    [ -z "$seen" ]
}

# The CRC of an Ogg page, byte by byte through a table: polynomial 0x04c11db7, most significant
# bit first, from 0.
ogg_crc_table=()
make_ogg_crc_table() {
    local i j r
    for ((i = 0; i < 256; i++)); do
        r=$((i << 24))
        for ((j = 0; j < 8; j++)); do
            r=$((r & 0x80000000 ? (r << 1 ^ 0x04c11db7) & 0xffffffff : r << 1 & 0xffffffff))
        done
        ogg_crc_table[i]=$r
    done
}

# Succeeds when a page of the Vorbis stream with SERIAL (as hex) before its first with a granule
# position other than 0 (those carry its three headers) is damaged: its CRC does not match, it
# does not start where the page before it ends, or it runs past the end of the file. Pages past
# the file's first 128 KiB are not judged.
vorbis_headers_damaged() {
    local file="$1" serial="$2" size window page offset=0 step segments end i crc stored
    size="$(file_size "$file")"
    window=$((size < 131072 ? size : 131072))
    [ "${#ogg_crc_table[@]}" -eq 256 ] || make_ogg_crc_table
    for ((step = 0; step < 64; step++)); do
        [ "$offset" -ne "$size" ] || return 1   # the headers alone: judged by the frames it holds
        [ $((offset + 27)) -le "$window" ] || { [ "$window" -eq "$size" ]; return; }
        # The page's header and segment table (at most 255 sizes).
        read -r -a page <<<"$(od -An -tu1 -v -j "$offset" -N 282 -- "$file" 2>/dev/null | tr '\n' ' ' || true)"
        [ "${page[*]:0:4}" = "79 103 103 83" ] || return 0   # OggS
        segments="${page[26]}"
        [ $((offset + 27 + segments)) -le "$window" ] || { [ "$window" -eq "$size" ]; return; }
        end=$((offset + 27 + segments))
        for ((i = 27; i < 27 + segments; i++)); do end=$((end + page[i])); done
        [ "$end" -le "$window" ] || { [ "$window" -eq "$size" ]; return; }
        if [ "$(printf '%02x' "${page[@]:14:4}")" = "$serial" ]; then
            [ "${page[*]:6:8}" = "0 0 0 0 0 0 0 0" ] || return 1
            stored=$((page[22] | page[23] << 8 | page[24] << 16 | page[25] << 24))
            read -r -a page <<<"$(od -An -tu1 -v -j "$offset" -N $((end - offset)) -- "$file" 2>/dev/null | tr '\n' ' ' || true)"
            [ "${#page[@]}" -eq $((end - offset)) ] || return 1
            page[22]=0 page[23]=0 page[24]=0 page[25]=0
            crc=0
            for ((i = 0; i < end - offset; i++)); do
                crc=$((crc << 8 & 0xffffffff ^ ogg_crc_table[(crc >> 24 ^ page[i]) & 255]))
            done
            [ "$crc" -eq "$stored" ] || return 0
        fi
        offset="$end"
    done
    return 1
}

# An Ogg file: the streams it holds begin on its first pages (each marked as a stream's first page,
# 27 bytes of header, a segment table, then the first packet). The host reads the first of them
# whose first packet is a Vorbis identification header; byte 11 of that is the channel count. Its
# header pages are whole, or it is refused before the build as the tools refuse it after.
ogg_problem() {
    local file="$1" offset=0 step flags segments table body i packet head first="" channels
    for ((step = 0; step < 16; step++)); do
        [ "$(hex_at "$file" "$offset" 4)" = 4f676753 ] || break                  # OggS
        flags="$(number_at "$file" $((offset + 5)) 1)"
        [ $((${flags:-0} & 2)) -ne 0 ] || break                                   # a first page
        segments="$(number_at "$file" $((offset + 26)) 1)"
        [ -n "$segments" ] || break
        table="$(hex_at "$file" $((offset + 27)) "$segments")"
        packet=$((offset + 27 + segments))
        head="$(hex_at "$file" "$packet" 8)"
        case "$head" in
            01766f72626973*)   # \1vorbis
                channels="$(number_at "$file" $((packet + 11)) 1)"
                [ -n "$channels" ] || { echo "its format header is cut short"; return 0; }
                if vorbis_headers_damaged "$file" "$(hex_at "$file" $((offset + 14)) 4)"; then
                    echo "its Vorbis headers are damaged"
                    return 0
                fi
                channels_problem "$channels" || return 0
                vorbis_frames_known "$file" "$(hex_at "$file" $((offset + 14)) 4)" || echo "it holds no audio frames"
                return 0 ;;
        esac
        [ -n "$first" ] || first="$head"
        body=0
        for ((i = 0; i < ${#table}; i += 2)); do body=$((body + 16#${table:i:2})); done
        offset=$((packet + body))
    done
    case "$first" in
        4f70757348656164) echo "Ogg Opus is not read: convert it to WAV or FLAC" ;;
        7f464c4143*)      echo "Ogg FLAC is not read: convert it to WAV or FLAC" ;;
        5370656578202020) echo "Ogg Speex is not read: convert it to WAV or FLAC" ;;
        807468656f7261*)  echo "Ogg Theora is not read: convert it to WAV or FLAC" ;;
        *)                echo "an Ogg file without Vorbis audio" ;;
    esac
}

# Says what is wrong when a file does not hold audio of the kind its ending names that the host
# reads, nothing when it does: RIFF or RF64 then WAVE for .wav and .bwf (the host reads no
# big-endian RIFX), FORM then AIFF or AIFC for .aif and .aiff, fLaC (after an ID3 tag, if any) for
# .flac, OggS with Vorbis for .ogg; then the structure of each, with a mono or stereo track and
# frames in it. Nothing here needs the build.
audio_header_problem() {
    local head
    load_head "$1"
    head="$(hex_at "$1" 0 12)"
    case "$1" in
        *.[wW][aA][vV]|*.[bB][wW][fF])
            case "$head" in
                52494646????????57415645|52463634????????57415645) wav_problem "$1"; return 0 ;;   # RIFF….WAVE, RF64….WAVE
                52494658????????57415645) echo "a big-endian (RIFX) WAV file, which the host does not read"; return 0 ;;
            esac
            echo "not a WAV file (no RIFF or RF64 header with WAVE)" ;;
        *.[aA][iI][fF]|*.[aA][iI][fF][fF])
            case "$head" in
                464f524d????????41494646|464f524d????????41494643) aiff_problem "$1"; return 0 ;;   # FORM….AIFF, FORM….AIFC
            esac
            echo "not an AIFF file (no FORM header with AIFF or AIFC)" ;;
        *.[fF][lL][aA][cC])
            case "$head" in
                664c6143*) flac_problem "$1" 0; return 0 ;;   # fLaC
                494433*)
                    # An ID3v2 tag first: ten bytes, then its size in four bytes of seven bits each.
                    local size
                    size=$(od -An -tu1 -j6 -N4 -v -- "$1" | awk '{ print (($1 * 128 + $2) * 128 + $3) * 128 + $4 }')
                    if [ -n "$size" ] && [ "$(hex_at "$1" $((10 + size)) 4)" = 664c6143 ]; then
                        flac_problem "$1" $((10 + size))
                        return 0
                    fi ;;
            esac
            echo "not a FLAC file (no fLaC header)" ;;
        *.[oO][gG][gG])
            case "$head" in
                4f676753*) ogg_problem "$1"; return 0 ;;   # OggS
            esac
            echo "not an Ogg file (no OggS header)" ;;
    esac
}

# --- names: any name, a leading dash included, is a path and never an option --------------------

# A path that no command takes for an option: a relative one starts with ./
as_path() {
    case "$1" in
        /*) echo "$1" ;;
        *)  echo "./$1" ;;
    esac
}

# The folder of the nearest existing ancestor of a path that cannot be entered, nothing when every
# existing one can: a file under it then exists or not, unseen.
closed_folder() {
    local folder step
    folder="$(dirname -- "$1")"
    for ((step = 0; step < 4096; step++)); do
        if [ -d "$folder" ]; then
            [ -x "$folder" ] || echo "$folder"
            return 0
        fi
        [ "$folder" != / ] && [ "$folder" != . ] || return 0
        folder="$(dirname -- "$folder")"
    done
}

# The absolute path of a path whose folder exists and can be entered.
absolute_path() {
    local name
    name="$(basename -- "$1")"
    echo "$(cd -- "$(as_path "$(dirname -- "$1")")" && pwd)/$name"
}

# The end of a chain of symbolic links, followed as the tools follow it (a relative link from its
# own folder, as text); fails after 40 links.
link_target() {
    local path="$1" hop to
    for ((hop = 0; hop <= 40; hop++)); do
        if [ ! -L "$path" ] || ! to="$(readlink -- "$path")" || [ -z "$to" ]; then
            echo "$path"
            return 0
        fi
        case "$to" in
            /*) path="$to" ;;
            *)  path="${path%/*}/$to" ;;
        esac
    done
    return 1
}

# The render's name beside its input: S.wav (in any case) gives S-VEQ2.wav with the input's own
# ending; any other S.E gives S-VEQ2.E.wav. The input's ending stays in the name, so two inputs
# never share a render.
default_output() {
    local folder name stem ending
    folder="$(dirname -- "$1")"
    name="$(basename -- "$1")"
    stem="${name%.*}"
    ending="${name##*.}"
    case "$ending" in
        [wW][aA][vV]) echo "$folder/$stem-VEQ2.$ending" ;;
        *)            echo "$folder/$stem-VEQ2.$ending.wav" ;;
    esac
}

# Options come before the names; -- ends them, so that a name may begin with a dash.
while [ $# -gt 0 ]; do
    case "$1" in
        -h|--help) usage; exit 0 ;;
        --) shift; break ;;
        -?*) echo "scripts/run.sh: unknown option '$1' (a name that begins with a dash goes after --: scripts/run.sh -- $1)" >&2
             usage >&2
             exit 2 ;;
        *) break ;;
    esac
done
if [ $# -gt 2 ]; then
    echo "scripts/run.sh: too many arguments ($#)" >&2
    usage >&2
    exit 2
fi

build="$(bash "$root/scripts/build-folder.sh" release)"
input="${1:-}"
output="${2:-}"
if [ -n "$input" ]; then
    # The host reads these formats, and only by their ending.
    case "$input" in
        *.[wW][aA][vV]|*.[bB][wW][fF]|*.[aA][iI][fF]|*.[aA][iI][fF][fF]|*.[fF][lL][aA][cC]|*.[oO][gG][gG]) ;;
        *) if [ -f "$input" ] && [ -r "$input" ] && [ "$(hex_at "$input" 0 4)" = 4f676753 ] \
               && [ "$(hex_at "$input" 28 8)" = 4f70757348656164 ]; then   # OggS, OpusHead
               refuse "cannot read $input: Ogg Opus is not read: convert it to WAV or FLAC"
           fi
           refuse "cannot read $input: not a .wav, .bwf, .aif, .aiff, .flac or .ogg file" ;;
    esac
    if [ ! -e "$input" ]; then
        closed="$(closed_folder "$input")"
        [ -z "$closed" ] || refuse "cannot read $input: the folder $closed cannot be entered (permission denied)"
        refuse "cannot read $input: no such file"
    fi
    [ ! -d "$input" ] || refuse "cannot read $input: it is a folder"
    [ -f "$input" ] || refuse "cannot read $input: not a regular file"
    [ -r "$input" ] || refuse "cannot read $input: permission denied"
    problem="$(audio_header_problem "$input")"
    [ -z "$problem" ] || refuse "cannot read $input: $problem"
    input="$(absolute_path "$input")"
    [ -n "$output" ] || output="$(default_output "$input")"
elif [ -z "$output" ]; then
    output="$build/demo-VEQ2.wav"
fi
# Messages name the output as given.
given="${2:-$output}"
if [ -n "${2:-}" ]; then
    case "$output" in
        *.[wW][aA][vV]) ;;
        *) refuse "cannot write $given: the render is a WAV file, give it a name ending in .wav" ;;
    esac
    folder="$(dirname -- "$output")"
    closed="$(closed_folder "$output")"
    [ -z "$closed" ] || refuse "cannot write $given: the folder $closed cannot be entered (permission denied)"
    [ -d "$folder" ] || refuse "cannot write $given: no folder $folder"
    output="$(absolute_path "$output")"
fi
if [ -e "$output" ]; then
    if [ -n "$input" ] && [ "$output" -ef "$input" ]; then
        refuse "cannot write $given: it is the input"
    fi
    [ -f "$output" ] || refuse "cannot write $given: not a regular file"
    [ -w "$output" ] || refuse "cannot write $given: permission denied"
    # The render takes the name's place with a file of the user's own: another user's file stays theirs.
    [ -O "$output" ] || [ "$(id -u)" -eq 0 ] || refuse "cannot write $given: it belongs to another user"
fi
# A link: the render takes its target's place, in the target's folder.
if [ -L "$output" ]; then
    target="$(link_target "$output")" || refuse "cannot write $given: Too many levels of symbolic links"
    folder="${target%/*}"
    [ -n "$folder" ] || folder=/
    # Under a folder that cannot be entered it is not writable, rather than missing.
    [ -d "$folder" ] || [ -n "$(closed_folder "$target")" ] || refuse "cannot write $given: no folder $folder"
    [ -w "$folder" ] && [ -x "$folder" ] || refuse "cannot write $given: the folder $folder is not writable (permission denied)"
fi
# The demo's folder is made by the build.
folder="$(dirname -- "$output")"
if [ -d "$folder" ] || [ "$folder" != "$build" ]; then
    [ -w "$folder" ] && [ -x "$folder" ] || refuse "cannot write $given: the folder $(dirname -- "$given") is not writable"
fi
# The install folders, before the build: made where missing, and written into.
for bundle in "$HOME/.lv2/VEQ2Processor.lv2" "$HOME/.vst3/VEQ2Processor.vst3"; do
    up="$(dirname -- "$bundle")"
    while [ ! -e "$up" ] && [ ! -L "$up" ]; do up="$(dirname -- "$up")"; done
    if [ ! -d "$up" ]; then
        echo "scripts/run.sh: cannot install $bundle: $up is not a folder" >&2
        exit 1
    elif [ ! -w "$up" ] || [ ! -x "$up" ]; then
        echo "scripts/run.sh: cannot install $bundle: the folder $up is not writable (permission denied)" >&2
        exit 1
    fi
done
echo "Input: ${input:-a demo signal, $build/demo.wav}"
echo "Output: $output"

bash "$root/scripts/install-deps.sh"

bash "$root/scripts/configure.sh" "$build" release
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
cmake --build "$build" --parallel "${VEQ2_JOBS:-$(nproc)}" \
    --target VEQ2Processor_LV2 VEQ2Processor_VST3 VEQ2Processor_Standalone veq2host veq2render veq2shot

artefacts="$build/VEQ2Processor_artefacts/Release"
# A bundle is copied beside the installed one and takes its place only once it is whole: a full
# disk leaves the earlier install as it was.
staging=""
trap '[ -z "$staging" ] || rm -rf -- "$staging"' EXIT
install_bundle() {   # BUNDLE FOLDER
    local name said
    name="$(basename -- "$1")"
    said="$(mkdir -p -- "$2" 2>&1)" || fail_install "$2/$name" "the folder $2 cannot be made ($(reason "$said"))"
    said="$(mktemp -d -- "$2/.$name.XXXXXX" 2>&1)" \
        || fail_install "$2/$name" "the folder $2 is not writable ($(reason "$said"))"
    staging="$said"
    cp -r -- "$1" "$staging/" || fail_install "$2/$name" "the copy failed; an earlier install is kept as it was"
    rm -rf -- "${2:?}/$name" || fail_install "$2/$name" "the earlier install cannot be removed"
    mv -- "$staging/$name" "$2/$name"
    rm -rf -- "$staging"
    staging=""
}
# The system's words at the end of a command's message, in lower case.
reason() {
    local words="${1##*: }"
    echo "${words,,}"
}
fail_install() {
    echo "scripts/run.sh: cannot install $1: $2" >&2
    exit 1
}
install_bundle "$artefacts/LV2/VEQ2Processor.lv2" "$HOME/.lv2"
install_bundle "$artefacts/VST3/VEQ2Processor.vst3" "$HOME/.vst3"
echo "Installed $HOME/.lv2/VEQ2Processor.lv2 and $HOME/.vst3/VEQ2Processor.vst3"
echo "Standalone application: $artefacts/Standalone/VEQ2Processor"
echo "Tools (veq2host, veq2render, veq2shot): $build/bin"

host="$build/bin/veq2host"
render="$build/bin/veq2render"

# A tool runs in the background, so that a stop sent to run.sh alone (a job manager's SIGTERM or
# SIGHUP, a script's kill) reaches it too: run.sh passes the signal on, waits for the tool to
# remove what it began, then ends as that signal ends it. A background command would ignore
# interrupts: the tool gets them back, unless run.sh itself was started ignoring them.
interrupts=(env --default-signal=INT)
[ -z "$(trap -p INT)" ] || interrupts=()
pass_on() {   # SIGNAL
    local tool
    trap '' INT TERM HUP
    # The tools in the background: also one started just as the signal came.
    for tool in $(jobs -p); do
        kill -s "$1" "$tool" 2>/dev/null || true
        wait "$tool" 2>/dev/null || true
    done
    trap - "$1"
    kill -s "$1" $$
    exit $((128 + $(kill -l "$1")))
}
trap 'pass_on INT' INT
trap 'pass_on TERM' TERM
trap 'pass_on HUP' HUP
# Runs a tool and sets status to its exit status.
run_tool() {
    status=0
    "${interrupts[@]}" "$@" &
    wait $! || status=$?
}

if [ -z "$input" ]; then
    input="$build/demo.wav"
    run_tool "$render" demo "$input"
    [ "$status" -eq 0 ] || exit "$status"
fi

# The LV2 hosting's "Reloading plugin" lines are dropped from the host's standard error, which
# stays standard error; the host's exit status counts.
exec 4> >(grep -av "Reloading plugin" >&2 || [ $? -eq 1 ])
filter=$!
run_tool "$host" render "$HOME/.lv2/VEQ2Processor.lv2" "$input" "$output" 512 2>&4 4>&-
exec 4>&-
wait "$filter" 2>/dev/null || true
[ "$status" -eq 0 ] && [ -s "$output" ] || { echo "rendering failed (host exit status $status)" >&2; exit 1; }
echo "Result: $output"
