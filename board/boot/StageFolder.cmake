# Run as a script (cmake -P) by the module's TFTP folder target: writes the
# files that the boot server hands out before they get their trailers and
# the signed list.
#   -DOUT=<folder> -DSTEP2=<earlyboot-step2> -DBOARDAPP=<boardapp>
#   [-DVOXD=<voxd>] [-DKBUILD=<folder of the built .ko files>]
#   [-DOBXSIM_LDR=<obxsim_ldr>] [-DOBXSIM_VEC_IMAGES=<obxsim_vec_images>] [-DSHARED=<shared objects, ,-separated>]
#   -DBITSTREAMS=<file names, ,-separated>
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" BITSTREAMS "${BITSTREAMS}")
string(REPLACE "," ";" SHARED "${SHARED}")
set(stage ${OUT}/stage)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${stage})

# The package: step 2 under the package's host name, the board application,
# the audio daemon and the shared objects, at the top of the archive.
file(COPY_FILE ${STEP2} ${stage}/pelmo_am17_01)
file(COPY_FILE ${BOARDAPP} ${stage}/boardapp.am17)
set(members pelmo_am17_01 boardapp.am17)
if(VOXD)
  file(COPY_FILE ${VOXD} ${stage}/voxd)
  file(COPY_FILE ${VOXD} ${OUT}/voxd)
  list(APPEND members voxd)
endif()
foreach(object IN LISTS SHARED)
  get_filename_component(name ${object} NAME)
  file(COPY_FILE ${object} ${stage}/${name})
  list(APPEND members ${name})
endforeach()
execute_process(COMMAND tar -czf ${OUT}/pelmo_am17_01.tgz ${members}
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "packing pelmo_am17_01.tgz failed")
endif()
file(REMOVE_RECURSE ${stage})

# The kernel drivers, as the kernel's build made them.
if(KBUILD)
  file(GLOB modules ${KBUILD}/*/pelmo_am17_*.ko)
  foreach(module IN LISTS modules)
    get_filename_component(name ${module} NAME)
    if(NOT name STREQUAL "pelmo_am17_compat.ko")
      file(COPY_FILE ${module} ${OUT}/${name})
    endif()
  endforeach()
endif()

# Placeholder bitstreams: the board simulator takes the tag at their start,
# "obxsim <personality> <bytes of the whole file>\n", for its personality.
string(REPEAT "P" 1024 padding)
foreach(bitstream IN LISTS BITSTREAMS)
  get_filename_component(personality ${bitstream} NAME_WE)
  string(LENGTH "${padding}" body)
  set(total ${body})
  while(TRUE)
    set(tag "obxsim ${personality} ${total}\n")
    string(LENGTH "${tag}" length)
    math(EXPR sum "${length} + ${body}")
    if(sum EQUAL total)
      break()
    endif()
    set(total ${sum})
  endwhile()
  file(WRITE ${OUT}/${bitstream} "${tag}${padding}")
endforeach()

# The synthetic DSP image the simulator's DSP boots from.
if(OBXSIM_LDR)
  execute_process(COMMAND ${OBXSIM_LDR} ${OUT}/obx_dsp.ldr RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "writing obx_dsp.ldr failed")
  endif()
endif()

# The synthetic echo-canceller images the simulator's cancellers accept.
if(OBXSIM_VEC_IMAGES)
  execute_process(COMMAND ${OBXSIM_VEC_IMAGES} ${OUT} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "writing the echo-canceller images failed")
  endif()
endif()
