# Runs every test of the kernel variants (the Variants/ suites) as on a
# processor without AVX2 and AVX-512 (VELTRANIX_TEST_WITHOUT): each AVX2 and
# AVX-512 variant's test must be skipped with the feature it lacks, and every
# other variant's test must run and pass.
# cmake -DUNIT_TESTS=<unit_tests program> -P variants_skipped.cmake
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "VELTRANIX_TEST_WITHOUT=avx2 avx512f" ${UNIT_TESTS}
          --gtest_filter=Variants/*
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the variant tests ended with ${status}:\n${out}${err}")
endif()
set(name "Variants/[A-Za-z]+\\.[A-Za-z0-9]+/")
string(REGEX MATCHALL "\\[ RUN      \\] ${name}(avx2|avx512)\n" vector_run "${out}")
string(REGEX MATCHALL
       "(avx2|avx512) variant not run here: the processor lacks (avx2|avx512f)\n\\[  SKIPPED \\] ${name}(avx2|avx512) \\("
       vector_skipped "${out}")
string(REGEX MATCHALL "\\[ RUN      \\] ${name}(sse2|portable)\n" other_run "${out}")
string(REGEX MATCHALL "\\[       OK \\] ${name}(sse2|portable) \\(" other_passed "${out}")
list(LENGTH vector_run vr)
list(LENGTH vector_skipped vs)
list(LENGTH other_run orun)
list(LENGTH other_passed op)
if(vr EQUAL 0 OR NOT vs EQUAL vr OR orun EQUAL 0 OR NOT op EQUAL orun)
  message(FATAL_ERROR "AVX2 and AVX-512 variant tests: ${vr} run, ${vs} skipped for the "
                      "features they lack; the others: ${orun} run, ${op} passed:\n${out}")
endif()
message(STATUS "${vs} variant tests skipped, ${op} passed")
