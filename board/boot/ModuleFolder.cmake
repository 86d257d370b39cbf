# The module's TFTP folder (module_tftp_folder): the package
# pelmo_am17_01.tgz (boot step 2 as pelmo_am17_01, boardapp.am17, voxd and
# the shared objects), the kernel drivers, placeholder bitstreams, the
# synthetic DSP image and the synthetic echo-canceller images, each with its CRC-32 trailer, and the signed list of
# them. Included where the package build's signer is defined.
set(VX9_MODULE_SOURCES ${CMAKE_BINARY_DIR}/tftp-sources/am17)
set(VX9_MODULE_FOLDER ${CMAKE_BINARY_DIR}/tftp/am17)
set(module_bitstreams obx_id_reader.bin obx_modular.bin obx_mod_e1old.bin obx_mod_gsm_lx4.bin
                      obx_mod_e1old_lx4.bin)
set(module_vec_images vec_texas.ais vec_fxo.img vec_fxo.cr)
set(module_files ${VX9_MODULE_SOURCES}/pelmo_am17_01.tgz ${VX9_MODULE_SOURCES}/obx_dsp.ldr)
foreach(image IN LISTS module_vec_images)
  list(APPEND module_files ${VX9_MODULE_SOURCES}/${image})
endforeach()
foreach(bitstream IN LISTS module_bitstreams)
  list(APPEND module_files ${VX9_MODULE_SOURCES}/${bitstream})
endforeach()
string(REPLACE ";" "," module_bitstream_names "${module_bitstreams}")
set(module_stage_arguments -DOUT=${VX9_MODULE_SOURCES} -DSTEP2=$<TARGET_FILE:earlyboot-step2>
    -DBOARDAPP=$<TARGET_FILE:boardapp> -DOBXSIM_LDR=$<TARGET_FILE:obxsim_ldr>
    -DOBXSIM_VEC_IMAGES=$<TARGET_FILE:obxsim_vec_images>
    -DBITSTREAMS=${module_bitstream_names})
set(module_stage_targets earlyboot-step2 boardapp obxsim_ldr obxsim_vec_images)
if(TARGET voxd)
  list(APPEND module_stage_arguments -DVOXD=$<TARGET_FILE:voxd>)
  list(APPEND module_stage_targets voxd)
  list(APPEND module_files ${VX9_MODULE_SOURCES}/voxd)
endif()
# The drivers come from the kernel's build, where the kernel headers are
# installed; it runs again only when a driver's source changes.
file(GLOB module_kernel_headers /usr/src/linux-headers-*-amd64/Makefile)
if(module_kernel_headers)
  set(module_kbuild ${CMAKE_BINARY_DIR}/tftp-kbuild)
  set(module_drivers gpio aemecu pol mcasp mcaspol)
  set(module_kos "")
  foreach(driver IN LISTS module_drivers)
    list(APPEND module_kos ${module_kbuild}/${driver}/pelmo_am17_${driver}.ko)
    list(APPEND module_files ${VX9_MODULE_SOURCES}/pelmo_am17_${driver}.ko)
  endforeach()
  file(GLOB_RECURSE module_driver_sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/board/drivers/*.c ${CMAKE_SOURCE_DIR}/board/drivers/*.h
       ${CMAKE_SOURCE_DIR}/board/drivers/*/Kbuild)
  add_custom_command(OUTPUT ${module_kos}
    COMMAND ${CMAKE_SOURCE_DIR}/board/drivers/kbuild.sh ${module_kbuild}
    DEPENDS ${module_driver_sources} ${CMAKE_SOURCE_DIR}/board/drivers/kbuild.sh
    COMMENT "Building the module's kernel drivers for its TFTP folder"
    VERBATIM)
  list(APPEND module_stage_arguments -DKBUILD=${module_kbuild})
  list(APPEND module_stage_depends ${module_kos})
endif()
add_custom_command(OUTPUT ${module_files}
  COMMAND ${CMAKE_COMMAND} ${module_stage_arguments}
          -P ${CMAKE_SOURCE_DIR}/board/boot/StageFolder.cmake
  DEPENDS ${module_stage_targets} ${module_stage_depends}
          ${CMAKE_SOURCE_DIR}/board/boot/StageFolder.cmake
  COMMENT "Packing the module's boot files"
  VERBATIM)
vx9_boot_folder(module_tftp_folder ${VX9_MODULE_FOLDER} ${module_files})

# The folder's own test reads what the target wrote.
vx9_add_tests(${CMAKE_SOURCE_DIR}/board/boot/tests/folder LIBS boot_manifest rozozi)
add_dependencies(test_board_boot_tests_folder module_tftp_folder)
target_compile_definitions(test_board_boot_tests_folder PRIVATE
  PELMO_MODULE_FOLDER="${VX9_MODULE_FOLDER}"
  PELMO_MODULE_PUBLIC_KEY="${CMAKE_BINARY_DIR}/boot-keys/boot_manifest.pub"
  PELMO_STEP2="$<TARGET_FILE:earlyboot-step2>"
  PELMO_BOARDAPP="$<TARGET_FILE:boardapp>"
  PELMO_VEC_IMAGES="$<TARGET_FILE_DIR:obxsim_vec_images>")
add_dependencies(test_board_boot_tests_folder obxsim_vec_image_files)
