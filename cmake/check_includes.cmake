# Checks the includes of backend files (cmake -P; the build runs it for every component):
#   SOURCE_DIR  the backend's root, src/: a quoted include whose first folder is a folder there
#               names that component
#   FILES       comma-separated paths under SOURCE_DIR
#   REACH       comma-separated components the files may include (their own among them)
#   STAMP       touched when every include is allowed (optional)
# Refused, with every offending line listed:
#   - an include of a component outside REACH: one that points up, or past the declared links;
#   - a POSIX or Win32 header outside platform/ (the Win32 toolkit, shell/win32/, may include
#     Win32 headers);
#   - a GTK, GLib or WebKit header outside the GTK backend (shell/gtk/) and platform/linux/.

cmake_minimum_required(VERSION 3.25)

string(REPLACE "," ";" files "${FILES}")
string(REPLACE "," ";" reach "${REACH}")

set(posix_headers
    "^(unistd|fcntl|pwd|grp|signal|spawn|pthread|dirent|poll|netdb|dlfcn|termios|syslog|sched|semaphore|strings|libgen|ifaddrs)\\.h$|^(sys|arpa|netinet|net|linux)/")
set(win32_headers
    "^(windows|winsock2|ws2tcpip|shellapi|shlobj|shlwapi|objbase|combaseapi|knownfolders|winreg|winternl|tlhelp32|psapi|iphlpapi|userenv|taskschd|comdef|wincrypt|sddl|aclapi|powrprof|wtsapi32|dbt|winuser|wingdi|commctrl|windowsx|io|direct|process|conio|webview2)\\.h$")
set(toolkit_headers "^(gtk|gdk|gdk-pixbuf|glib|gio|gobject|webkit2|libsoup)(/|\\.h$)")

set(problems)
foreach(file IN LISTS files)
    file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
        if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
            set(included ${CMAKE_MATCH_1})
            string(REGEX REPLACE "/.*" "" component ${included})
            if(NOT component STREQUAL included AND IS_DIRECTORY ${SOURCE_DIR}/${component}
               AND NOT component IN_LIST reach)
                list(APPEND problems "${file}: includes ${included}, but ${component} lies outside what it may use (${REACH})")
            endif()
        elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
            string(TOLOWER ${CMAKE_MATCH_1} included)
            if(file MATCHES "^platform/")
                set(system_allowed TRUE)
            else()
                set(system_allowed FALSE)
            endif()
            if(included MATCHES "${posix_headers}" AND NOT system_allowed)
                list(APPEND problems "${file}: includes the POSIX header <${included}>, which only src/platform/ may")
            elseif(included MATCHES "${win32_headers}" AND NOT system_allowed AND NOT file MATCHES "^shell/win32/")
                list(APPEND problems "${file}: includes the Win32 header <${included}>, which only src/platform/ and src/shell/win32/ may")
            elseif(included MATCHES "${toolkit_headers}" AND NOT file MATCHES "^(shell/gtk|platform/linux)/")
                list(APPEND problems "${file}: includes the toolkit header <${included}>, which only src/shell/gtk/ and src/platform/linux/ may")
            endif()
        endif()
    endforeach()
endforeach()

if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "include check failed:\n  ${text}")
endif()
if(STAMP)
    file(TOUCH ${STAMP})
endif()
