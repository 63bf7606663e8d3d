# SPDX-License-Identifier: MIT
# Compiles each broken map of bad_maps.cpp and passes only when every one
# fails to compile with its rule named in the compiler's output.
#   cmake -DCXX=... -DSOURCE=bad_maps.cpp -DINCLUDE=<dir of djson/> -P check_bad_maps.cmake
cmake_minimum_required(VERSION 3.25)
set(cases
  "0|compiles"
  "1|map_rule::copy_width_wider_than_field, 1>"
  "2|fields_overlap"
  "3|keys_match_each_other"
  "4|key_not_lowercase"
  "5|count_outside_record"
  "6|decode_row_of<satellite_remove_info>"
  "7|the decode map is of another record than the code's"
  "8|no member named")
set(failed "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 number)
  list(GET fields 1 expected)
  execute_process(
    COMMAND ${CXX} -std=c++20 -fsyntax-only -DDJSON_BAD_MAP=${number} -I${INCLUDE} ${SOURCE}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(number EQUAL 0)
    if(NOT status EQUAL 0)
      string(APPEND failed "the sound map 0 does not compile:\n${out}\n")
    endif()
  elseif(status EQUAL 0)
    string(APPEND failed "map ${number} compiled, but it breaks '${expected}'\n")
  else()
    string(FIND "${out}" "${expected}" at)
    if(at EQUAL -1)
      string(APPEND failed "map ${number} failed without naming '${expected}':\n${out}\n")
    endif()
  endif()
endforeach()
if(NOT failed STREQUAL "")
  message(FATAL_ERROR "${failed}")
endif()
