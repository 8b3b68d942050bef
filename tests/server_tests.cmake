# Read by ctest (a test include file): the tests that start a Firebird server
# of their own, among the tests of the list velmora_discovered (a test
# program's, as gtest_discover_tests found them).
#  - They run one at a time (RESOURCE_LOCK): each starts and stops servers,
#    restarts them case after case and watches them; side by side on a busy
#    machine they only slowed one another down.
#  - They are watched by the machine-server test (a fixture): its first part
#    records the machine's own Firebird server before any of them runs, its
#    second compares after the last has ended.
#  - They are the longest chain of the run: they are started before the
#    others (COST), so that the rest of the suite runs beside them and not
#    after them.
#  - Their limit is a safety net far above what they take on a busy machine
#    with two cores (a few minutes the slowest alone); each waits for its
#    scripts, servers and children as long as they make progress.
# Only tests of the program that includes this file are named: ctest knows
# no other here.
foreach(velmora_test IN LISTS velmora_discovered)
  if(velmora_test MATCHES "^(ServerScript|Accounts|Workstations|BackupServer|RunFolders)\\."
     OR velmora_test MATCHES "^AgentFolder\\.(AnAgentWorksInAFolderOfItsOwn|AnEmptyPathReachesTheProgramFoldersDatabase)"
     OR velmora_test STREQUAL "RunSignals.ASignalEndsWhatTheTestAccountsRunFirst"
     OR velmora_test STREQUAL "Download.TwoWorkstationsOnTheFirebirdServer")
    set_tests_properties(${velmora_test} PROPERTIES
      RESOURCE_LOCK velmora_firebird_servers
      FIXTURES_REQUIRED velmora_machine_server
      COST 1000
      TIMEOUT 3600)
  elseif(velmora_test STREQUAL "MachineServer.RecordedBeforeTheServerTests")
    set_tests_properties(${velmora_test} PROPERTIES FIXTURES_SETUP velmora_machine_server COST 2000)
  elseif(velmora_test STREQUAL "MachineServer.TheServerTestsLeaveItAlone")
    set_tests_properties(${velmora_test} PROPERTIES FIXTURES_CLEANUP velmora_machine_server)
  endif()
endforeach()
