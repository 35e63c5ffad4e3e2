# Which targets of the CI tree share which precompiled header (cmake/precompiled_headers.cmake).
# Plain code: no macros, so any set of Qt modules takes it.
set(velmo_pch_core_includes Qt6::Core Qt6::Gui Qt6::Network QCoro6::Core
                            nlohmann_json::nlohmann_json)
velmo_precompile(velmo_pch_core HEADERS ${velmo_pch_core} INCLUDES_OF ${velmo_pch_core_includes})
velmo_reuse_precompiled(velmo_pch_core
  velmo_platform velmo_base velmo_models velmo_logging velmo_net velmo_errors velmo_api
  velmo_kernel velmo_services velmo_l10n velmo_stand_ins velmo_demo velmo_demo_service
  velmo_test_support velmo_namespace_test_bed velmo_test_main_guarded
  logging_bench server_catalog_bench engine_connect_bench unified_lock_service_bench
  app_start_bench)

velmo_precompile(velmo_pch_widgets HEADERS ${velmo_pch_core} ${velmo_pch_widgets}
  INCLUDES_OF ${velmo_pch_core_includes} Qt6::Widgets)
velmo_reuse_precompiled(velmo_pch_widgets
  velmo_embedding velmo_platform_desktop velmo_app app velmo_host VelmoVPN velmo_test_app screen_gallery
  server_pickers_bench home_idle_bench)

# The test programs' header, compiled in tests/CMakeLists.txt.
velmo_reuse_precompiled(velmo_pch_tests
  ui_tests app_tests platform_desktop_tests embedding_tests host_tests core_utils_tests
  core_network_tests core_http_tests core_services_tests core_events_tests core_managers_tests
  core_state_tests core_exceptions_tests core_providers_tests core_models_tests
  core_preview_tests core_lifetime_tests l10n_tests core_error_handling_tests core_ads_tests
  core_logging_tests core_constants_tests utils_tests platform_tests tools_tests
  platform_keychain_tests killswitch_tests ks_helper_tests)
