# Runs one end-to-end suite under Node.js (cmake -P, from CTest).
#   SUITE   the suite's file; a `*.test.mjs` file runs under `node --test`
#   SERVER  the tessaryn-mcp to drive (also handed over as TESSARYN_MCP)
# Fails with the install step to take when Node.js or the pinned MCP client is
# missing, so a missing client shows up as red entries rather than as fewer tests.
cmake_minimum_required(VERSION 3.25)

get_filename_component(dir "${SUITE}" DIRECTORY)
find_program(node NAMES node nodejs)
if(NOT node)
  message(FATAL_ERROR "Node.js is not installed; the end-to-end tests need it and their MCP client:\n"
    "  scripts/deps.sh --tests && (cd tests/e2e && npm ci)")
endif()
if(NOT EXISTS "${dir}/node_modules/@modelcontextprotocol/sdk/package.json")
  message(FATAL_ERROR "the MCP client of the end-to-end tests is not installed; install it with:\n"
    "  cd tests/e2e && npm ci")
endif()

set(ENV{TESSARYN_MCP} "${SERVER}")
if(SUITE MATCHES "\\.test\\.mjs$")
  set(command "${node}" --test "${SUITE}")
else()
  set(command "${node}" "${SUITE}" "${SERVER}")
endif()
execute_process(COMMAND ${command} WORKING_DIRECTORY "${dir}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${SUITE}: ${status}")
endif()
