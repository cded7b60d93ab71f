# Writes the udev rule from the device lists of the config.ini beside duruzctl.
# cmake -DDURUZCTL=<path of duruzctl> -DOUTPUT=<rule file> -P WriteUdevRule.cmake
execute_process(COMMAND ${DURUZCTL} driver udev-rule
  OUTPUT_VARIABLE rules ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "duruzctl driver udev-rule failed (${status}): ${errors}")
endif()
file(WRITE ${OUTPUT}.tmp "${rules}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
