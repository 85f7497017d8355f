# Layer templates of golden drawings, converted by tavlo-batch and read back by ezdxf, a real DXF reader.
# The check fails, never skips, when ezdxf is not installed for /usr/bin/python3.
add_test(NAME ezdxf_plan
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/ezdxf_check.sh $<TARGET_FILE:tavlo-batch>
          ${CMAKE_CURRENT_SOURCE_DIR}/golden/plan.sfc ${CMAKE_CURRENT_SOURCE_DIR}/golden/plan.ezdxf.json)
add_test(NAME ezdxf_names
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/ezdxf_check.sh $<TARGET_FILE:tavlo-batch>
          ${CMAKE_CURRENT_SOURCE_DIR}/golden/names.sfc ${CMAKE_CURRENT_SOURCE_DIR}/golden/names.ezdxf.json
          --sxf-colour-numbers)
