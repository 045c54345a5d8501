# Writes the source file that builds public keys into the programs: BuiltInKeys() with the
# base64 line of each minisign public-key file in KEY_FILES, into OUTPUT. Run as a script
# (cmake -DKEY_FILES=... -DOUTPUT=... -P BuiltInKeys.cmake) or included with both set.
set(_entries "")
foreach(_file IN LISTS KEY_FILES)
  if(NOT EXISTS "${_file}")
    message(FATAL_ERROR "The trusted key file \"${_file}\" does not exist")
  endif()
  file(STRINGS "${_file}" _lines)
  list(FILTER _lines EXCLUDE REGEX "^untrusted comment:")
  list(FILTER _lines EXCLUDE REGEX "^[ \t\r]*$")
  list(LENGTH _lines _count)
  if(NOT _count EQUAL 1)
    message(FATAL_ERROR "\"${_file}\" is not a minisign public-key file")
  endif()
  string(STRIP "${_lines}" _line)
  # The base64 text of "Ed", the 8-byte key number and the 32-byte key.
  string(LENGTH "${_line}" _length)
  if(NOT _line MATCHES "^RW[A-Za-z0-9+/]+$" OR NOT _length EQUAL 56)
    message(FATAL_ERROR "\"${_file}\" is not a minisign public-key file")
  endif()
  get_filename_component(_name "${_file}" NAME)
  string(REPLACE "\"" "" _name "${_name}")
  string(APPEND _entries "        {\"${_name}\", \"${_line}\"},\n")
endforeach()
if(_entries)
  set(_body "    static constexpr BuiltInKey kKeys[] = {\n${_entries}    };\n    return kKeys;")
else()
  set(_body "    return {};")
endif()
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT
"// Written by cmake/BuiltInKeys.cmake.
#include \"signature/built_in_keys.h\"

namespace updater::signature {

std::span<const BuiltInKey> BuiltInKeys() {
${_body}
}

}  // namespace updater::signature
" @ONLY)
