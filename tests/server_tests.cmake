# Read by ctest for every test program (velmora_test() in CMakeLists.txt):
# velmora_discovered holds the program's tests (as gtest_discover_tests found
# them), velmora_server_run the folder the server tests of a run share.
#
# The server tests are the tests that start a Firebird server of their own
# (support/fb_server.h: PrivateServer, StartLocalServer, ServedProgramFolder),
# named below. Each is told so (VELMORA_SERVER_TEST=1), every other test of
# every program is told it is not (VELMORA_SERVER_TEST=0): a test told 0 that
# starts a server fails (support/server_tests.h), so a new server test is
# named here or fails. tests/check_server_tests.cmake (the test
# ServerTests.CarryTheLockAndTheFixture) checks that every test told 1
# carries the lock and the fixture below, and that every test is told.
#  - They run one at a time (RESOURCE_LOCK): each starts and stops servers,
#    restarts them case after case and watches them; side by side on a busy
#    machine they only slowed one another down.
#  - They are watched by the machine-server test (a fixture): its first part
#    records the machine's own Firebird server before any of them runs and
#    attaches a client that stays attached through them; its second
#    compares after the last has ended, checks the client, and fails on a
#    server test that skipped. They note their skips in the run's folder
#    (VELMORA_SERVER_RUN), which the first part lays out and the last removes.
#  - They are the longest chain of the run: they are started before the
#    others (COST), so that the rest of the suite runs beside them and not
#    after them.
#  - Their limit is a safety net far above what they take on a busy machine
#    with two cores (a few minutes the slowest alone); each waits for its
#    scripts, servers and children as long as they make progress.
set(velmora_run_env "VELMORA_SERVER_RUN=set:${velmora_server_run}")
foreach(velmora_test IN LISTS velmora_discovered)
  if(velmora_test MATCHES "^(ServerScript|Accounts|Workstations|BackupServer|RunFolders|LostConnection|LostConnectionWalk|LostConnectionExit|LostConnectionLink|LostConnectionCleanup|LostConnectionCalls|LostConnectionStart|LostConnectionOutage|LostConnectionBatch|LostConnectionList)\\."
     OR velmora_test MATCHES "^AgentFolder\\.(AnAgentWorksInAFolderOfItsOwn|AnEmptyPathReachesTheProgramFoldersDatabase)"
     OR velmora_test STREQUAL "RunSignals.ASignalEndsWhatTheTestAccountsRunFirst"
     OR velmora_test STREQUAL "Download.TwoWorkstationsOnTheFirebirdServer")
    set_tests_properties(${velmora_test} PROPERTIES
      RESOURCE_LOCK velmora_firebird_servers
      FIXTURES_REQUIRED velmora_machine_server
      COST 1000
      TIMEOUT 3600
      ENVIRONMENT_MODIFICATION "VELMORA_SERVER_TEST=set:1;${velmora_run_env}")
  elseif(velmora_test MATCHES "^MachineServer\\.(RecordedBeforeTheServerTests|AClientAttachesBeforeTheServerTests)$")
    set_tests_properties(${velmora_test} PROPERTIES
      FIXTURES_SETUP velmora_machine_server
      COST 2000
      ENVIRONMENT_MODIFICATION "VELMORA_SERVER_TEST=set:0;${velmora_run_env}")
  elseif(velmora_test MATCHES "^MachineServer\\.(TheServerTestsLeaveItAlone|NoServerTestSkippedAndTheClientStayedAttached)$")
    set_tests_properties(${velmora_test} PROPERTIES
      FIXTURES_CLEANUP velmora_machine_server
      ENVIRONMENT_MODIFICATION "VELMORA_SERVER_TEST=set:0;${velmora_run_env}")
  else()
    set_tests_properties(${velmora_test} PROPERTIES ENVIRONMENT_MODIFICATION "VELMORA_SERVER_TEST=set:0")
  endif()
endforeach()
