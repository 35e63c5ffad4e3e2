# The loopback stand-ins of the service API and the OpenVPN server bed, without the test
# framework: the tests and the local demo service serve from the same code.
find_package(ZLIB REQUIRED)
set(velmo_stand_ins_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(velmo_stand_ins STATIC)
target_sources(velmo_stand_ins PRIVATE
  ${velmo_stand_ins_dir}/api_stand_in.h ${velmo_stand_ins_dir}/api_stand_in.cpp
  ${velmo_stand_ins_dir}/test_certificates.h ${velmo_stand_ins_dir}/test_certificates.cpp
  ${velmo_stand_ins_dir}/account_service_stand_in.h ${velmo_stand_ins_dir}/account_service_stand_in.cpp
  ${velmo_stand_ins_dir}/favorites_service_stand_in.h ${velmo_stand_ins_dir}/favorites_service_stand_in.cpp
  ${velmo_stand_ins_dir}/support_service_stand_in.h ${velmo_stand_ins_dir}/support_service_stand_in.cpp
  ${velmo_stand_ins_dir}/payouts_service_stand_in.h ${velmo_stand_ins_dir}/payouts_service_stand_in.cpp
  ${velmo_stand_ins_dir}/referrals_service_stand_in.h ${velmo_stand_ins_dir}/referrals_service_stand_in.cpp
  ${velmo_stand_ins_dir}/promo_service_stand_in.h ${velmo_stand_ins_dir}/promo_service_stand_in.cpp
  ${velmo_stand_ins_dir}/tunnel_service_stand_in.h ${velmo_stand_ins_dir}/tunnel_service_stand_in.cpp
  ${velmo_stand_ins_dir}/session_lease_stand_in.h ${velmo_stand_ins_dir}/session_lease_stand_in.cpp
  ${velmo_stand_ins_dir}/update_service_stand_in.h ${velmo_stand_ins_dir}/update_service_stand_in.cpp
  ${velmo_stand_ins_dir}/joke_service_stand_in.h
  ${velmo_stand_ins_dir}/server_catalog.h ${velmo_stand_ins_dir}/server_catalog.cpp
  ${velmo_stand_ins_dir}/catalog_service_stand_in.h ${velmo_stand_ins_dir}/catalog_service_stand_in.cpp
  ${velmo_stand_ins_dir}/profile_service_stand_in.h ${velmo_stand_ins_dir}/profile_service_stand_in.cpp
  ${velmo_stand_ins_dir}/network_namespace.h ${velmo_stand_ins_dir}/network_namespace.cpp
  ${velmo_stand_ins_dir}/open_vpn_test_bed.h ${velmo_stand_ins_dir}/open_vpn_test_bed.cpp
  ${velmo_stand_ins_dir}/unified_vpn_on_test_bed.h ${velmo_stand_ins_dir}/unified_vpn_on_test_bed.cpp)
target_include_directories(velmo_stand_ins PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(velmo_stand_ins PUBLIC velmo_core velmo_json
                                      PRIVATE ZLIB::ZLIB)
