# Every external dependency is a Debian package installed by scripts/install-deps.sh.

find_package(Qt5 5.15 REQUIRED COMPONENTS
    Core Gui Widgets Qml Quick QuickControls2 Multimedia WebSockets WebView Network Sql Xml
    Sensors Positioning Concurrent Svg Test LinguistTools)

find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(Boost REQUIRED)  # Asio and Beast are header-only: Boost::headers
find_package(ZLIB REQUIRED)   # bounded expansion of compressed IM data
find_package(RapidJSON REQUIRED)  # its SAX reader checks JSON from outside before Qt parses it

find_package(PkgConfig REQUIRED)
# Debian's cpp-httplib is a compiled library whose pkg-config file carries defines that
# must match the library's build, or programs crash at run time.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(MOSQUITTOPP REQUIRED IMPORTED_TARGET libmosquittopp)
pkg_check_modules(MOSQUITTO REQUIRED IMPORTED_TARGET libmosquitto)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)  # one-shot expansion of compressed IM data

# QZXing ships neither pkg-config nor CMake files.
find_path(QZXING_INCLUDE_DIR QZXing.h PATH_SUFFIXES qzxing REQUIRED)
find_library(QZXING_LIBRARY qzxing REQUIRED)
if(NOT TARGET QZXing::QZXing)
    add_library(QZXing::QZXing UNKNOWN IMPORTED)
    set_target_properties(QZXing::QZXing PROPERTIES
        IMPORTED_LOCATION ${QZXING_LIBRARY}
        INTERFACE_INCLUDE_DIRECTORIES ${QZXING_INCLUDE_DIR}
        INTERFACE_COMPILE_DEFINITIONS "QZXING_QML;ENABLE_ENCODER_GENERIC")
endif()

# liblinphone stays behind platform/voicewire; nothing else links it.
find_package(LinphoneCxx REQUIRED)
find_package(Linphone REQUIRED)

# Tools used at build time and by the tests.
find_program(SQLITE3_TOOL sqlite3 REQUIRED)
find_program(MOSQUITTO_BROKER mosquitto PATHS /usr/sbin /sbin REQUIRED)
find_program(MOSQUITTO_PASSWD_TOOL mosquitto_passwd REQUIRED)
find_program(OPENSSL_TOOL openssl REQUIRED)
find_program(KAMAILIO_BIN kamailio PATHS /usr/sbin /sbin REQUIRED)
find_program(APACHE_BIN apache2 PATHS /usr/sbin /sbin REQUIRED)
find_program(CURL_TOOL curl REQUIRED)
find_program(XVFB_BIN Xvfb REQUIRED)
find_program(XDOTOOL_BIN xdotool REQUIRED)
find_program(MARIADBD_BIN mariadbd PATHS /usr/sbin /sbin REQUIRED)
find_program(MARIADB_INSTALL_DB_TOOL mariadb-install-db REQUIRED)
find_program(PULSEAUDIO_BIN pulseaudio REQUIRED)
find_program(ENV_TOOL env REQUIRED)
find_path(KAMAILIO_MODULES_DIR registrar.so PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/kamailio/modules
    /usr/lib/x86_64-linux-gnu/kamailio/modules /usr/lib64/kamailio/modules /usr/lib/kamailio/modules REQUIRED NO_DEFAULT_PATH)
