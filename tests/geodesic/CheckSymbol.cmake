# cmake -DNM=<nm> -DEXE=<program> -P CheckSymbol.cmake
# Fails unless the program defines the comment output's globals (Orv::orv_alinea, Orv::orv_endl).
execute_process(COMMAND ${NM} -C ${EXE} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${EXE}")
endif()
foreach(name Orv::orv_alinea Orv::orv_endl Orv::Orv_OutputStream)
  string(REGEX MATCH "[0-9a-f]+ [BbDd] ${name}[[\n]" found "${symbols}")
  if(NOT found)
    message(FATAL_ERROR "${EXE} does not define ${name}")
  endif()
endforeach()
