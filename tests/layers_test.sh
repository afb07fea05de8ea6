#!/usr/bin/env bash
# Each folder includes only the folders below it (docs/architecture.md, "Layers").
# The windows form one layer and may include each other; the plain models below them
# (race/) include no window.
set -u
cd "$(dirname "$0")/.."
below_windows="platform core capture header recording race"
windows="viewer results station marathon"
declare -A allowed=(
  [platform]="platform"
  [core]="platform core"
  [capture]="platform core capture"
  [header]="platform core header"
  [recording]="platform core capture header recording"
  [race]="$below_windows"
  [viewer]="$below_windows $windows"
  [results]="$below_windows $windows"
  [station]="$below_windows $windows"
  [marathon]="$below_windows $windows"
  [shell]="$below_windows $windows shell"
  # The plain models' tests build without the windows too.
  [tests/race]="$below_windows tests"
)
# Model code builds without Qt Widgets: every file of the model folders, and single
# model files of other folders. Another model folder is one more word in the list.
model_folders="header recording race"
model_files="core/error_trap.h core/part_hooks.h core/program_shell.h"
widget_includes='^#include <(QWidget|QLabel|QPushButton|QMainWindow|QGroupBox|QApplication|QtWidgets)|"core/error_report.h"|"platform/(form|picture_box)\.h"'
status=0
for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || continue
  while IFS=: read -r file _ inc; do
    target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$inc")
    case " ${allowed[$folder]} " in
      *" $target "*) ;;
      *) echo "$file includes $target/, a layer above $folder/"; status=1 ;;
    esac
  done < <(grep -rnE '^#include "[a-z_]+/' --include='*.h' --include='*.cpp' "$folder")
done
for f in $model_folders $model_files; do
  [ -e "$f" ] || { echo "model path $f is missing"; status=1; continue; }
  if grep -rnE "$widget_includes" $f --include='*.h' --include='*.cpp'; then
    echo "model code in $f includes windows"; status=1
  fi
done
# Each recording format is an object of its own: the files of a format include no other
# format's headers, nor the recording file object that holds them all. What two formats
# share (the DV frames of raw DV, SDV and QX1/QX2) is a helper of its own, which includes
# no format at all; so are the small objects the recording file object keeps beside the
# formats (its play position, overlay settings, speed test and the sibling products'
# header fields).
declare -A format_header=(
  [avi]="recording/avi_file.h"
  [dv]="recording/dv_recording.h"
  [qx]="recording/qx_multistream.h recording/qx_file.h"
  [qx3]="recording/qx3_format.h recording/qx3_reader.h recording/qx3_writer.h"
  [dvframes]=""
  [beside]=""
)
declare -A format_files=(
  [avi]="recording/avi_file.h recording/avi_container.cpp"
  [dv]="recording/dv_recording.h recording/dv_file.cpp"
  [qx]="recording/qx_file.h recording/qx_file.cpp"
  [dvframes]="recording/dv_frames.h recording/dv_frames.cpp"
  [qx3]="recording/qx3_reader.h recording/qx3_records.cpp recording/qx3_writer.h
         recording/qx3_pictures.h recording/qx3_pictures.cpp recording/header_cache.h
         recording/header_cache.cpp recording/damage_policy.h recording/damage_policy.cpp"
  [beside]="recording/play_position.h recording/overlay_settings.h recording/speed_test.h
            recording/sibling_header_fields.h recording/sibling_header_fields.cpp"
)
for fmt in "${!format_files[@]}"; do
  for f in ${format_files[$fmt]}; do
    [ -e "$f" ] || { echo "format file $f is missing"; status=1; continue; }
    for other in "${!format_header[@]}" facade; do
      [ "$other" = "$fmt" ] && continue
      if [ "$other" = facade ]; then headers=recording/video_file_handler.h
      else headers=${format_header[$other]}; fi
      for h in $headers; do
        if grep -qE "^#include \"$h\"" "$f"; then
          echo "$f ($fmt) includes $h"; status=1
        fi
      done
    done
  done
done
[ $status -eq 0 ] && echo "layers ok"
exit $status
