#!/usr/bin/env bash
# Each folder includes only the folders below it (docs/architecture.md, "Layers").
# The windows of subsystems 5 to 9 form one layer and may include each other.
set -u
cd "$(dirname "$0")/.."
declare -A allowed=(
  [platform]="platform"
  [core]="platform core"
  [capture]="platform core capture"
  [header]="platform core header"
  [recording]="platform core capture header recording"
  [race]="platform core capture header recording race"
  [viewer]="platform core capture header recording race viewer results station marathon"
  [results]="platform core capture header recording race viewer results station marathon"
  [station]="platform core capture header recording race viewer results station marathon"
  [marathon]="platform core capture header recording race viewer results station marathon"
  [shell]="platform core capture header recording race viewer results station marathon shell"
)
# Model code builds without Qt Widgets.
model_files="header recording/qx3_format.h recording/qx3_format.cpp recording/binary_file.h recording/video_file_handler.h recording/frame_timing.cpp recording/typed_header.cpp core/error_trap.h core/part_hooks.h core/program_shell.h"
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
for f in $model_files; do
  if grep -rnE '^#include <(QWidget|QLabel|QPushButton|QMainWindow|QGroupBox|QtWidgets)|"core/error_report.h"|"platform/form.h"' $f --include='*.h' --include='*.cpp'; then
    echo "model code in $f includes windows"; status=1
  fi
done
[ $status -eq 0 ] && echo "layers ok"
exit $status
