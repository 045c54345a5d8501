# The example package ORVOUpdate.Bin and its readme.txt, made in `dir` by update_cli pack (under
# the emulator when cross-built) through the custom target `target`.
function(updater_example_package target dir)
  set(areas ${CMAKE_CURRENT_BINARY_DIR}/example)
  string(REPEAT "program area of the example package " 1800 program_text)
  string(REPEAT "sound area of the example package " 964 sound_text)
  file(WRITE ${areas}/program.bin "${program_text}")
  file(WRITE ${areas}/sound.bin "${sound_text}")
  configure_file(${PROJECT_SOURCE_DIR}/ui/qt/readme.txt ${dir}/readme.txt COPYONLY)
  add_custom_command(
    OUTPUT ${dir}/ORVOUpdate.Bin
    COMMAND update_cli pack
      --program ${areas}/program.bin --program-address 0x40010000 --program-version V120
      --sound ${areas}/sound.bin --sound-address 0x40020000 --sound-version S120
      -o ${dir}/ORVOUpdate.Bin
    DEPENDS update_cli
    COMMENT "Making the example package")
  add_custom_target(${target} ALL DEPENDS ${dir}/ORVOUpdate.Bin)
endfunction()
