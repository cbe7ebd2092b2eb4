# The update key. The program installs an update only with a valid signature by this key, so a
# build without one would offer updates that it then refuses. A build either carries the public
# half of the release key pair (TOLVEX_UPDATER_PUBKEY: the minisign public-key file in base64,
# as `base64 -w0 minisign.pub` writes it) or, as test and demo builds do, makes a key pair of its
# own at build time (TOLVEX_UPDATER_KEY_PAIR) and signs its test packages with it.
#
# As a script, `cmake -DKEY=<text> -P update_key.cmake` checks the text alone.

# Fails the configuration unless `key` is a minisign public-key file in base64: 152 characters
# of the standard alphabet whose text begins with "untrusted comment:".
function(tolvex_check_update_key key)
    if(key STREQUAL "")
        message(FATAL_ERROR
            "TOLVEX_UPDATER_PUBKEY is empty: every update the feed offers would be refused. Set it to the "
            "release key's minisign public-key file in base64 (base64 -w0 minisign.pub), or set "
            "TOLVEX_UPDATER_KEY_PAIR=ON for a test build that makes a key pair of its own.")
    endif()
    string(LENGTH "${key}" length)
    if(NOT length EQUAL 152 OR NOT key MATCHES "^dW50cnVzdGVkIGNvbW1lbnQ6[A-Za-z0-9+/]+=*$")
        message(FATAL_ERROR
            "TOLVEX_UPDATER_PUBKEY is not a minisign public-key file in base64 (152 characters, "
            "base64 -w0 minisign.pub); the key line alone is not enough.")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
    tolvex_check_update_key("${KEY}")
    return()
endif()

set(TOLVEX_UPDATER_PUBKEY "" CACHE STRING "Update-feed minisign public key: the public-key file in base64")
option(TOLVEX_UPDATER_KEY_PAIR "Make an update key pair of the build's own (test and demo builds)" OFF)

if(TOLVEX_UPDATER_KEY_PAIR)
    if(NOT TOLVEX_UPDATER_PUBKEY STREQUAL "")
        message(FATAL_ERROR "TOLVEX_UPDATER_KEY_PAIR makes the build's own update key: leave "
                            "TOLVEX_UPDATER_PUBKEY empty, or turn the key pair off.")
    endif()
    find_program(TOLVEX_MINISIGN minisign REQUIRED)
    # The key pairs of tests/fixtures/make-update-keys.sh; the packages of the test builds are
    # signed with update.key (trusted) and other.key (refused).
    set(TOLVEX_UPDATE_KEYS_DIR ${PROJECT_BINARY_DIR}/update-keys)
    set(TOLVEX_UPDATER_PUBKEY_FILE ${TOLVEX_UPDATE_KEYS_DIR}/update.pub.base64)
    set(update_keys ${TOLVEX_UPDATE_KEYS_DIR}/update.pub ${TOLVEX_UPDATE_KEYS_DIR}/update.key
                    ${TOLVEX_UPDATER_PUBKEY_FILE} ${TOLVEX_UPDATE_KEYS_DIR}/other.pub
                    ${TOLVEX_UPDATE_KEYS_DIR}/other.key)
    add_custom_command(
        OUTPUT ${update_keys}
        COMMAND ${PROJECT_SOURCE_DIR}/tests/fixtures/make-update-keys.sh ${TOLVEX_UPDATE_KEYS_DIR}
        DEPENDS ${PROJECT_SOURCE_DIR}/tests/fixtures/make-update-keys.sh
        COMMENT "Making the build's update key pairs"
        VERBATIM)
    add_custom_target(tolvex_update_keys DEPENDS ${update_keys})
    # The configuration generator reads the key from the file ("NAME<FILE").
    set(TOLVEX_UPDATER_PUBKEY_SETTING "TOLVEX_UPDATER_PUBKEY<${TOLVEX_UPDATER_PUBKEY_FILE}")
else()
    tolvex_check_update_key("${TOLVEX_UPDATER_PUBKEY}")
    set(TOLVEX_UPDATER_PUBKEY_FILE "")
    set(TOLVEX_UPDATER_PUBKEY_SETTING "TOLVEX_UPDATER_PUBKEY=${TOLVEX_UPDATER_PUBKEY}")
endif()
