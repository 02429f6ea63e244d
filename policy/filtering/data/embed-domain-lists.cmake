# Turns the domain lists of this folder (one entry per line, "#" starts a
# comment) into one C++ source of constant arrays, so that the guard never
# reads a data file at run time. A file "adult-domains.txt" becomes the span
# DomainData::adultDomains declared in filtering/domain-data.h.
#
# Run as: cmake -DOUTPUT=<file.cpp> -DINPUTS=<a.txt|b.txt> -P embed-domain-lists.cmake

string(REPLACE "|" ";" INPUTS "${INPUTS}")

set(body "")
foreach(input IN LISTS INPUTS)
  get_filename_component(stem "${input}" NAME_WE)
  # kebab-case file name to lowerCamelCase identifier
  set(name "${stem}")
  string(REGEX MATCHALL "-[a-z0-9]" dashes "${name}")
  foreach(dash IN LISTS dashes)
    string(SUBSTRING "${dash}" 1 1 letter)
    string(TOUPPER "${letter}" letter)
    string(REPLACE "${dash}" "${letter}" name "${name}")
  endforeach()

  file(STRINGS "${input}" lines)
  set(entries "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*$" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    # Only host-name characters reach the generated source.
    if(NOT line MATCHES "^[a-z0-9._-]+$")
      message(FATAL_ERROR "${input}: not a lower-case domain: '${line}'")
    endif()
    string(APPEND entries "    \"${line}\",\n")
  endforeach()
  string(APPEND body "namespace {\nconstexpr std::string_view ${name}Entries[] = {\n${entries}};\n}\n")
  string(APPEND body "const std::span<const std::string_view> ${name}{${name}Entries};\n\n")
endforeach()

set(text "// Generated from policy/filtering/data/*.txt; edit those files instead.\n#include \"filtering/domain-data.h\"\n\nnamespace gorvan::DomainData {\n\n${body}} // namespace gorvan::DomainData\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
