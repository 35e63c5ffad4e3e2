# Written by scripts/unity_groups: sources that compile together in a unity build.
velmo_unity_group(velmo_stand_ins velmo_stand_ins_0
  tests/support/api_stand_in.cpp
  tests/support/test_certificates.cpp
  tests/support/account_service_stand_in.cpp
  tests/support/favorites_service_stand_in.cpp
  tests/support/update_service_stand_in.cpp
  tests/support/server_catalog.cpp
  tests/support/catalog_service_stand_in.cpp
  tests/support/profile_service_stand_in.cpp
  tests/support/network_namespace.cpp
  tests/support/open_vpn_test_bed.cpp
)
velmo_unity_group(velmo_stand_ins velmo_stand_ins_1
  tests/support/tunnel_service_stand_in.cpp
  tests/support/session_lease_stand_in.cpp
)
velmo_unity_group(velmo_platform velmo_platform_0
  platform/app_lifecycle.cpp
  platform/app_machine_id.cpp
  platform/damaged_file.cpp
  platform/default_secure_store.cpp
  platform/desktop_url_launcher.cpp
  platform/encrypted_file_secure_store.cpp
  platform/incoming_links.cpp
  platform/json_file_preferences_store.cpp
  platform/keychain_secure_store.cpp
  platform/link_change_watcher.cpp
)
velmo_unity_group(velmo_platform velmo_platform_1
  platform/linux_machine_id_reader.cpp
  platform/linux_tunnel_resolvers.cpp
  platform/motion_preference.cpp
  platform/network_device_counters.cpp
  platform/nftables_tunnel_resolvers.cpp
  platform/preferences_store.cpp
  platform/private_files.cpp
  platform/process_table.cpp
  platform/program_run.cpp
  platform/resolved_tunnel_resolvers.cpp
)
velmo_unity_group(velmo_platform velmo_platform_2
  platform/sealed_data.cpp
  platform/secure_store.cpp
  platform/single_instance_guard.cpp
  platform/storage_log.cpp
  platform/trusted_program.cpp
  platform/tunnel_resolvers.cpp
  platform/url_launcher.cpp
)
velmo_unity_group(velmo_platform_desktop velmo_platform_desktop_0
  platform/desktop/qt_window_manager.cpp
  platform/desktop/qt_system_tray.cpp
  platform/desktop/dialog_share_service.cpp
  platform/desktop/qt_save_file_dialog.cpp
)
velmo_unity_group(velmo_embedding velmo_embedding_0
  embedding/engine.cpp
  embedding/engine_connection.cpp
  embedding/message_reader.cpp
  embedding/message_writer.cpp
  embedding/method_channel.cpp
  embedding/method_result.cpp
  embedding/standard_message_codec.cpp
  embedding/standard_method_codec.cpp
  embedding/view_controller.cpp
)
velmo_unity_group(velmo_l10n_gen velmo_l10n_gen_0
  tools/l10n_gen/main.cpp
  tools/l10n_gen/language_file.cpp
  tools/l10n_gen/table_writer.cpp
)
velmo_unity_group(screen_gallery screen_gallery_0
  tools/screen_gallery/main.cpp
  tools/screen_gallery/gallery_entries.cpp
  tools/screen_gallery/foundation_entries.cpp
  tools/screen_gallery/shell_entries.cpp
  tools/screen_gallery/settings_kit_entries.cpp
  tools/screen_gallery/entry_entries.cpp
  tools/screen_gallery/home_visual_entries.cpp
  tools/screen_gallery/auth_entries.cpp
  tools/screen_gallery/widgets_entries.cpp
  tools/screen_gallery/connect_entries.cpp
)
velmo_unity_group(screen_gallery screen_gallery_1
  tools/screen_gallery/signin_entries.cpp
  tools/screen_gallery/pickers_entries.cpp
  tools/screen_gallery/home_parts_entries.cpp
)
velmo_unity_group(velmo_demo velmo_demo_0
  tools/velmo_demo_service/demo_service.cpp
  tools/velmo_demo_service/dns_forwarder.cpp
  tools/velmo_demo_service/demo_uplink.cpp
)
velmo_unity_group(velmo_base velmo_base_0
  app/core/exceptions/platform_errors.cpp
  app/core/utils/android_post_notifications_permission.cpp
  app/core/utils/application_scope.cpp
  app/core/utils/country_utils.cpp
  app/core/utils/debug_trace.cpp
  app/core/utils/deep_link_sanitizer.cpp
  app/core/utils/flag_image_url.cpp
  app/core/utils/language_flag.cpp
  app/core/utils/long_deadline_timer.cpp
  app/core/utils/partner_catalog.cpp
)
velmo_unity_group(velmo_base velmo_base_1
  app/core/utils/text_encoding_utils.cpp
  app/core/utils/uncaught_errors.cpp
  app/core/utils/vpn_server_id.cpp
  app/core/utils/whole_number.cpp
  app/utils/format_utils.cpp
)
velmo_unity_group(velmo_models velmo_models_0
  app/core/models/account_auth_results.cpp
  app/core/models/account_models.cpp
  app/core/models/auth_models.cpp
  app/core/models/disconnect_origin.cpp
  app/core/models/json_fields.cpp
  app/core/models/local_iso_time.cpp
  app/core/models/model.cpp
  app/core/models/server.cpp
  app/core/models/server_config_fetch_result.cpp
  app/core/models/session_identity.cpp
)
velmo_unity_group(velmo_models velmo_models_1
  app/core/models/social_auth_provider.cpp
  app/core/models/tunnel_auth_info.cpp
  app/core/models/update_info.cpp
  app/core/models/update_responses.cpp
  app/core/models/velmo_bootstrap_models.cpp
  app/core/models/vpn_auth_failure.cpp
  app/core/models/vpn_config.cpp
  app/core/models/vpn_connection_state.cpp
  app/core/models/vpn_exceptions.cpp
  app/core/models/vpn_persisted_state_snapshot.cpp
)
velmo_unity_group(velmo_models velmo_models_2
  app/core/models/velmo_session_models.cpp
  app/core/models/vpn_platform_stage.cpp
  app/core/models/vpn_profile_context.cpp
  app/core/models/vpn_profile_info.cpp
  app/core/models/vpn_server_mapper.cpp
  app/core/models/vpn_stage_transitions.cpp
  app/core/models/vpn_state_data.cpp
  app/core/models/vpn_status.cpp
  app/core/preview/premium_layout_rules.cpp
  app/core/preview/preview_vpn_servers.cpp
)
velmo_unity_group(velmo_logging velmo_logging_0
  app/core/utils/logging/api_correlation_logger.cpp
  app/core/utils/logging/app_logger.cpp
  app/core/utils/logging/code_unit_pattern.cpp
  app/core/utils/logging/log_file_access.cpp
  app/core/utils/logging/log_file_maintenance.cpp
  app/core/utils/logging/log_file_service.cpp
  app/core/utils/logging/log_file_writer.cpp
  app/core/utils/logging/log_files.cpp
  app/core/utils/logging/log_folders.cpp
  app/core/utils/logging/log_line_format.cpp
)
velmo_unity_group(velmo_logging velmo_logging_1
  app/core/utils/logging/log_redactor.cpp
  app/core/utils/logging/log_secret_fields.cpp
)
velmo_unity_group(velmo_net velmo_net_0
  app/core/network/embedded_root_certificates.cpp
  app/core/network/http_body_decoder.cpp
  app/core/network/http_client.cpp
  app/core/network/http_headers.cpp
  app/core/network/http_response.cpp
  app/core/network/http_transport_error.cpp
  app/core/network/network_access_pool.cpp
  app/core/network/one_shot_body_device.cpp
  app/core/network/velmo_http_client.cpp
  app/core/network/velmo_http_overrides.cpp
)
velmo_unity_group(velmo_errors velmo_errors_0
  app/core/exceptions/app_exceptions.cpp
  app/core/error_handling/error_catalog.cpp
  app/core/error_handling/error_handler.cpp
  app/core/error_handling/error_utils.cpp
  app/core/error_handling/guarded_application.cpp
  app/core/error_handling/user_facing_errors.cpp
)
velmo_unity_group(velmo_api velmo_api_0
  app/core/http/api_envelope.cpp
  app/core/http/api_rate_limit_retry.cpp
  app/core/http/roridad_avu_client.cpp
  app/core/http/service_endpoints.cpp
  app/core/http/velmo_api_headers.cpp
  app/core/constants/app_constants.cpp
  app/core/constants/server_list_cache_envelope.cpp
  app/core/constants/server_list_display_policy.cpp
  app/core/constants/server_list_sync_policy.cpp
)
velmo_unity_group(velmo_kernel velmo_kernel_0
  app/core/events/app_event_bus.cpp
  app/core/events/app_events.cpp
  app/core/events/event_text.cpp
  app/core/state/change_notifier.cpp
  app/core/state/frame_scheduler.cpp
  app/core/state/loading_state_manager.cpp
  app/core/state/safe_notify_change_notifier.cpp
  app/core/state/server_switch_state_store.cpp
  app/core/state/vpn_connection_state_store.cpp
  app/core/managers/server_selection_guard.cpp
)
velmo_unity_group(velmo_kernel velmo_kernel_1
  app/core/managers/async_operation_manager.cpp
  app/core/providers/localization_host.cpp
  app/core/providers/server_switch_state_provider.cpp
)
velmo_unity_group(velmo_services velmo_services_0
  app/core/ads/ad_prompt_gate.cpp
  app/core/ads/ad_service.cpp
  app/core/services/account/account_api_exchange.cpp
  app/core/services/account/account_auth_response_parser.cpp
  app/core/services/account/account_password_client.cpp
  app/core/services/account/account_registration_client.cpp
  app/core/services/account/account_storage_failure.cpp
  app/core/services/account/owner_billing_session.cpp
  app/core/services/auth/account_alert_dedupe.cpp
  app/core/services/account/account_owner_api_guard.cpp
)
velmo_unity_group(velmo_services velmo_services_1
  app/core/services/account/account_sign_in_client.cpp
  app/core/services/account/account_password_reset_link_service.cpp
  app/core/services/analytics/analytics_service.cpp
  app/core/services/app_service_registry.cpp
  app/core/services/auth/app_session_identity.cpp
  app/core/services/settings/atomic_state_update_service.cpp
  app/core/services/auth/auth_bootstrap.cpp
  app/core/services/auth/auth_event_publisher.cpp
  app/core/services/auth/auth_server_config_fetcher.cpp
  app/core/services/auth/auth_server_list_fetcher.cpp
)
velmo_unity_group(velmo_services velmo_services_2
  app/core/services/account/account_auth_service.cpp
  app/core/services/auth/auth_state_store.cpp
  app/core/services/auth/sanctum_session_exchange.cpp
  app/core/services/auth/server_list_answer.cpp
  app/core/services/auth/tunnel_answer.cpp
  app/core/services/auth/tunnel_session_account_hooks.cpp
  app/core/services/auth/tunnel_session_owner_validation.cpp
  app/core/services/auth/tunnel_session_validation.cpp
  app/core/services/auth/auth_gate.cpp
  app/core/services/auth/auth_intent_store.cpp
)
velmo_unity_group(velmo_services velmo_services_3
  app/core/services/auth/auth_logout_service.cpp
  app/core/services/auth/auth_service.cpp
  app/core/services/base_managed_service.cpp
  app/core/services/bootstrap/bootstrap_api_service.cpp
  app/core/services/cache/cache_metadata.cpp
  app/core/services/cache/cache_stats.cpp
  app/core/services/cache/config_cache_download_coordinator.cpp
  app/core/services/cache/config_cache_policy.cpp
  app/core/services/cache/config_cache_preloader.cpp
  app/core/services/cache/favorites_service.cpp
)
velmo_unity_group(velmo_services velmo_services_4
  app/core/services/auth/tunnel_session_storage.cpp
  app/core/services/bootstrap/bootstrap_state_store.cpp
  app/core/services/cache/favorites_sync_gate.cpp
  app/core/services/cache/vpn_server_id_migration.cpp
  app/core/services/desktop/desktop_ports.cpp
  app/core/services/desktop/desktop_window_service.cpp
  app/core/services/desktop/host_exit_channel.cpp
  app/core/services/desktop/system_tray_service.cpp
  app/core/services/desktop/tray_vpn_control.cpp
  app/core/services/auth/desktop_owner_tunnel_bootstrap.cpp
)
velmo_unity_group(velmo_services velmo_services_5
  app/core/services/cache/app_cache_service.cpp
  app/core/services/cache/app_cache_user_prefs.cpp
  app/core/services/account/email_verification_link_service.cpp
  app/core/services/entry/entry_routing.cpp
  app/core/services/home/connect_preflight.cpp
  app/core/services/home/main_screen_bootstrap.cpp
  app/core/services/home/main_screen_connect_service.cpp
  app/core/services/home/main_screen_event_coordinator.cpp
  app/core/services/home/main_screen_initializer.cpp
  app/core/services/home/main_screen_lifecycle.cpp
)
velmo_unity_group(velmo_services velmo_services_6
  app/core/services/cache/base_cache_service.cpp
  app/core/services/entry/entry_gate_ladder.cpp
  app/core/services/home/main_screen_server_coordinator.cpp
  app/core/services/home/main_screen_view_model.cpp
  app/core/services/home/post_connect_prompts.cpp
  app/core/services/home/server_picker_controller.cpp
  app/core/services/home/velmo_joke_catalog.cpp
  app/core/services/home/velmo_joke_service.cpp
  app/core/services/home/home_screen_warmup.cpp
  app/core/services/location/location_service.cpp
)
velmo_unity_group(velmo_services velmo_services_7
  app/core/services/catalog/flag_image_cache.cpp
  app/core/services/home/location_services.cpp
  app/core/services/auth/owner_tunnel_auth_routing.cpp
  app/core/services/review/play_in_app_review_coordinator.cpp
  app/core/services/preview/desktop_machine_id.cpp
  app/core/services/auth/secure_credential_store.cpp
  app/core/services/catalog/server_list_store.cpp
  app/core/services/catalog/server_manager.cpp
  app/core/services/service_lifecycle_manager.cpp
  app/core/services/service_locator.cpp
)
velmo_unity_group(velmo_services velmo_services_8
  app/core/services/home/main_screen_state_provider.cpp
  app/core/services/vpn/optimized_connection_flow_service.cpp
  app/core/services/service_metadata.cpp
  app/core/services/auth/session_reconcile_provider.cpp
  app/core/services/settings/settings_state_manager.cpp
  app/core/services/social_auth/google_desktop_oauth_exception.cpp
  app/core/services/social_auth/google_oauth_config.cpp
  app/core/services/social_auth/google_social_auth_token_source.cpp
  app/core/services/social_auth/loopback_http_listener.cpp
  app/core/services/social_auth/social_auth_orchestrator.cpp
)
velmo_unity_group(velmo_services velmo_services_9
  app/core/services/locale/locale_provider.cpp
  app/core/services/social_auth/social_auth_path_policy.cpp
  app/core/services/social_auth/social_auth_registry.cpp
  app/core/services/auth/stable_device_id.cpp
  app/core/services/catalog/standardized_config_cache_service.cpp
  app/core/services/update/app_update_block_coordinator.cpp
  app/core/services/update/app_update_session_teardown.cpp
  app/core/services/account/user_mode_store.cpp
  app/core/services/vpn/connect_facade.cpp
  app/core/services/vpn/details/tunnel_adapter_query.cpp
)
velmo_unity_group(velmo_services velmo_services_10
  app/core/services/privacy/privacy_consent_store.cpp
  app/core/services/catalog/standardized_server_list_cache_service.cpp
  app/core/services/vpn/details/tunnel_details.cpp
  app/core/services/vpn/details/tunnel_details_service.cpp
  app/core/services/vpn/killswitch/open_vpn_endpoint_hints.cpp
  app/core/services/vpn/leak/leak_detection_probe.cpp
  app/core/services/vpn/leak/leak_ip_address.cpp
  app/core/services/vpn/leak/leak_test_endpoints.cpp
  app/core/services/vpn/local_open_vpn_service_initializer.cpp
  app/core/services/vpn/local_open_vpn_state_mapper.cpp
)
velmo_unity_group(velmo_services velmo_services_11
  app/core/services/social_auth/google_desktop_oauth_flow.cpp
  app/core/services/vpn/leak/leak_detection_service.cpp
  app/core/services/vpn/leak/leak_records.cpp
  app/core/services/vpn/openvpn/local_open_vpn_log_parser.cpp
  app/core/services/vpn/openvpn/local_open_vpn_process.cpp
  app/core/services/vpn/openvpn/local_open_vpn_process_exit_handler.cpp
  app/core/services/vpn/openvpn/local_open_vpn_startup_watchdog.cpp
  app/core/services/vpn/openvpn/local_open_vpn_tap_care.cpp
  app/core/services/vpn/openvpn/open_vpn_profile_sanitizer.cpp
  app/core/services/vpn/openvpn/open_vpn_status_byte_parser.cpp
)
velmo_unity_group(velmo_services velmo_services_12
  app/core/services/update/desktop_update_api.cpp
  app/core/services/vpn/openvpn/binary_locator.cpp
  app/core/services/vpn/switching/switch_run_context.cpp
  app/core/services/vpn/switching/switch_run_support.cpp
  app/core/services/vpn/switching/switch_vpn_port.cpp
  app/core/services/vpn/tap/tap_adapter_driver_probe.cpp
)
velmo_unity_group(velmo_services velmo_services_13
  app/core/services/update/desktop_update_service.cpp
  app/core/services/vpn/openvpn/local_open_vpn_binary_resolver.cpp
  app/core/services/vpn/tap/tap_adapter_error_patterns.cpp
  app/core/services/vpn/tap/tap_adapter_records.cpp
  app/core/services/vpn/tap/tap_device_tracking.cpp
  app/core/services/vpn/unified_vpn_connect_attempt_controller.cpp
  app/core/services/vpn/unified_vpn_service.cpp
  app/core/services/vpn/unified_vpn_service_surface.cpp
  app/core/services/vpn/unified_vpn_state_progression.cpp
  app/core/services/vpn/unified_vpn_ui_bridge.cpp
)
velmo_unity_group(velmo_services velmo_services_14
  app/core/services/vpn/catalog_feedback_api_service.cpp
  app/core/services/vpn/openvpn/local_open_vpn_cleanup.cpp
  app/core/services/vpn/velmo_vpn_engine.cpp
  app/core/services/vpn/vpn_auth_coordinator.cpp
  app/core/services/vpn/vpn_auth_failure_handler.cpp
  app/core/services/vpn/vpn_connect_config_loader.cpp
  app/core/services/vpn/vpn_connect_credential_resolver.cpp
  app/core/services/vpn/vpn_connection_duration_ticker.cpp
  app/core/services/vpn/vpn_credential_persistence.cpp
  app/core/services/vpn/vpn_credentials_api_service.cpp
)
velmo_unity_group(velmo_services velmo_services_15
  app/core/services/vpn/connect_event_publisher.cpp
  app/core/services/vpn/openvpn/local_open_vpn_config_setup.cpp
  app/core/services/vpn/vpn_connect_coordinator.cpp
  app/core/services/vpn/vpn_credentials_reset_link_service.cpp
  app/core/services/vpn/vpn_metrics_defaults.cpp
  app/core/services/vpn/vpn_metrics_store.cpp
  app/core/services/vpn/vpn_password_response_parser.cpp
  app/core/services/vpn/vpn_profiles_api_service.cpp
  app/core/services/vpn/vpn_runtime_connection_duration.cpp
  app/core/services/vpn/vpn_state_disconnect_hysteresis.cpp
)
velmo_unity_group(velmo_services velmo_services_16
  app/core/services/vpn/killswitch/kill_switch_coordinator.cpp
  app/core/services/vpn/openvpn/local_open_vpn_file_monitor.cpp
  app/core/services/vpn/vpn_disconnect_coordinator.cpp
  app/core/services/vpn/vpn_tunnel_session_coordinator.cpp
  app/core/services/vpn/vpn_connection_context.cpp
)
velmo_unity_group(velmo_services velmo_services_17
  app/core/services/vpn/killswitch/kill_switch_driver.cpp
  app/core/services/vpn/openvpn/local_open_vpn_management_client.cpp
)
velmo_unity_group(velmo_services velmo_services_18
  app/core/services/vpn/killswitch/kill_switch_runner.cpp
  app/core/services/vpn/openvpn/local_open_vpn_stream_handler.cpp
)
velmo_unity_group(velmo_services velmo_services_19
  app/core/services/vpn/linux_vpn_service.cpp
  app/core/services/vpn/openvpn/local_open_vpn_tap_monitor.cpp
)
velmo_unity_group(velmo_services velmo_services_22
  app/core/services/vpn/openvpn/local_open_vpn_tap_recovery.cpp
  app/core/services/vpn/session_lease_api_service.cpp
)
velmo_unity_group(velmo_services velmo_services_23
  app/core/services/vpn/openvpn/local_open_vpn_usage_tracker.cpp
  app/core/services/vpn/session_lease_coordinator.cpp
)
velmo_unity_group(velmo_services velmo_services_24
  app/core/services/vpn/switching/server_switch_orchestrator.cpp
  app/core/services/vpn/tap/tap_adapter_coordinator.cpp
)
velmo_unity_group(velmo_services velmo_services_25
  app/core/services/vpn/switching/server_switching_service.cpp
  app/core/services/vpn/tap/tap_adapter_global_state.cpp
)
velmo_unity_group(velmo_services velmo_services_26
  app/core/services/vpn/switching/switch_connect_facade.cpp
  app/core/services/vpn/tap/tap_adapter_installer.cpp
)
velmo_unity_group(velmo_services velmo_services_27
  app/core/services/vpn/switching/switch_event_publisher.cpp
  app/core/services/vpn/tap/tap_adapter_monitor.cpp
)
velmo_unity_group(velmo_services velmo_services_28
  app/core/services/vpn/switching/switch_orchestrator_setup.cpp
  app/core/services/vpn/tap/tap_adapter_reinstaller.cpp
)
velmo_unity_group(velmo_services velmo_services_29
  app/core/services/vpn/switching/switch_ui_coordinator.cpp
  app/core/services/vpn/tap/tap_adapter_service.cpp
)
velmo_unity_group(velmo_services velmo_services_30
  app/core/services/vpn/switching/switch_validation.cpp
  app/core/services/vpn/tap/tap_service_direct.cpp
)
velmo_unity_group(velmo_services velmo_services_31
  app/core/services/vpn/vpn_lifecycle_timers.cpp
  app/core/services/vpn/vpn_state_phase_handlers.cpp
)
velmo_unity_group(velmo_app app_0
  app/app_entry.cpp
  app/ui/frame/clickable_widget.cpp
  app/ui/frame/desktop_layout.cpp
  app/ui/frame/desktop_window_button.cpp
  app/ui/frame/ui_haptics.cpp
  app/ui/home/animation_manager.cpp
  app/ui/home/connect_surfaces.cpp
  app/ui/home/home_bottom_server_panel.cpp
  app/ui/home/main_screen.cpp
  app/ui/home/main_screen_tap_dialogs.cpp
)
velmo_unity_group(velmo_app app_1
  app/ui/home/desktop_server_panel.cpp
  app/ui/home/main_screen_ui_builder.cpp
  app/ui/home/server_picker_sources.cpp
  app/ui/home/server_picker_tile.cpp
  app/ui/home/server_selection_bottom_sheet.cpp
  app/ui/home/server_selection_presenter.cpp
  app/ui/home/velmo_eye_connect.cpp
  app/ui/home/velmo_joke_bubble.cpp
  app/ui/home/velmo_night_atmosphere.cpp
)
velmo_unity_group(velmo_app app_2
  app/ui/home/vpn_status_overlay.cpp
  app/ui/home/vpn_status_presentation.cpp
  app/ui/localized_screen.cpp
  app/ui/navigation/overlay_host.cpp
  app/ui/navigation/root_navigator.cpp
  app/ui/navigation/snack_host.cpp
  app/ui/premium/flag_widget.cpp
  app/ui/premium/mockup_premium_components.cpp
  app/ui/premium/premium_cards.cpp
  app/ui/premium/premium_layout.cpp
)
velmo_unity_group(velmo_app app_3
  app/ui/premium/premium_pressable.cpp
  app/ui/premium/premium_server_picker.cpp
  app/ui/root/app_context.cpp
  app/ui/root/provider_locator.cpp
  app/ui/root/repaint_frames.cpp
  app/ui/root/splash_transition_guard.cpp
  app/ui/root/velmo_vpn_app.cpp
  app/ui/screens/auth/account_screen_services.cpp
  app/ui/screens/auth/auth_back_navigation.cpp
  app/ui/screens/auth/auth_buttons.cpp
)
velmo_unity_group(velmo_app app_4
  app/ui/screens/entry/app_entry_gate.cpp
  app/ui/screens/auth/auth_form_parts.cpp
  app/ui/screens/auth/auth_layout.cpp
  app/ui/screens/auth/auth_social_sign_in_section.cpp
  app/ui/screens/auth/auth_text_field.cpp
  app/ui/screens/auth/forgot_account_password_screen.cpp
  app/ui/screens/auth/sign_up_screen.cpp
  app/ui/screens/auth/social_auth_flow.cpp
  app/ui/screens/auth/unified_login_screen.cpp
  app/ui/screens/auth/velmo_story_valley_clipper.cpp
)
velmo_unity_group(velmo_app app_5
  app/ui/screens/auth/vpn_username_suggestions.cpp
  app/ui/screens/entry/brand_splash_loader.cpp
  app/ui/screens/entry/entry_screens.cpp
  app/ui/screens/entry/native_onboarding_entry_gate.cpp
  app/ui/screens/onboarding/velmo_story_onboarding_flow.cpp
  app/ui/settings_kit/button_spinner.cpp
  app/ui/settings_kit/kit_parts.cpp
  app/ui/settings_kit/premium_settings_scaffold.cpp
  app/ui/settings_kit/settings_buttons.cpp
  app/ui/settings_kit/settings_notes.cpp
)
velmo_unity_group(velmo_app app_6
  app/ui/settings_kit/settings_rows.cpp
  app/ui/settings_kit/settings_sections.cpp
  app/ui/theme/app_themes.cpp
  app/ui/theme/premium_ui_tokens.cpp
  app/ui/theme/shadow_blur.cpp
  app/ui/theme/tabular_text.cpp
  app/ui/ui_motion.cpp
  app/ui/update/app_update_listener.cpp
  app/ui/update/desktop_mandatory_update_gate.cpp
  app/ui/update/mandatory_update_gate.cpp
)
velmo_unity_group(velmo_app app_7
  app/ui/theme/ui_icon.cpp
  app/ui/update/overlay_update_presenter.cpp
  app/ui/update/update_dialog.cpp
  app/ui/update/update_dialog_shell.cpp
  app/ui/widgets/clear_scroll_area.cpp
  app/ui/widgets/email_verification_link_listener.cpp
  app/ui/widgets/flow_layout.cpp
  app/ui/widgets/language_flag_badge.cpp
  app/ui/widgets/velmo_logo.cpp
  app/app_start.cpp
)
velmo_unity_group(velmo_l10n velmo_l10n_0
  app/l10n/app_localizations_lookup.cpp
  app/l10n/text_pieces.cpp
)
velmo_unity_group(velmo_killswitch velmo_killswitch_0
  killswitch/adapter_discovery.cpp
  killswitch/address_resolution.cpp
  killswitch/checked_firewall_rule.cpp
  killswitch/firewall_backend.cpp
  killswitch/firewall_evaluator.cpp
  killswitch/firewall_rule_primitives.cpp
  killswitch/firewall_state_json.cpp
  killswitch/firewall_store.cpp
  killswitch/firewall_store_faults.cpp
  killswitch/firewall_store_path.cpp
)
velmo_unity_group(velmo_killswitch velmo_killswitch_1
  killswitch/firewall_types.cpp
  killswitch/firewall_values.cpp
  killswitch/kill_switch_log.cpp
  killswitch/kill_switch_modes.cpp
  killswitch/kill_switch_names.cpp
  killswitch/kill_switch_operation_lock.cpp
  killswitch/kill_switch_platform.cpp
  killswitch/kill_switch_preparation.cpp
  killswitch/kill_switch_rule_groups.cpp
  killswitch/nftables_firewall.cpp
)
velmo_unity_group(velmo_killswitch velmo_killswitch_2
  killswitch/nftables_model.cpp
  killswitch/nftables_ruleset.cpp
  killswitch/nftables_session.cpp
  killswitch/pending_rule.cpp
)
velmo_unity_group(velmo_host velmo_host_0
  host/app_project_paths.cpp
  host/app_view_window.cpp
  host/device_channel.cpp
  host/drag_strip.cpp
  host/entry_point_arguments.cpp
  host/exit_cleanup.cpp
  host/host_application.cpp
  host/host_diagnostics.cpp
  host/host_plugins.cpp
  host/host_window.cpp
)
velmo_unity_group(velmo_host velmo_host_1
  host/kill_switch_arguments.cpp
  host/kill_switch_channel.cpp
  host/kill_switch_operations.cpp
  host/orderly_exit.cpp
  host/termination_signals.cpp
)
velmo_unity_group(core_utils_tests core_utils_tests_0
  tests/core/utils/async_utils_test.cpp
  tests/core/utils/broadcast_stream_test.cpp
  tests/core/utils/country_utils_test.cpp
  tests/core/utils/language_flag_test.cpp
  tests/core/utils/long_deadline_timer_test.cpp
  tests/core/utils/server_identity_test.cpp
  tests/core/utils/text_helpers_test.cpp
  tests/core/utils/tracked_tasks_test.cpp
  tests/core/utils/whole_number_test.cpp
)
velmo_unity_group(core_network_tests core_network_tests_0
  tests/core/network/http_client_test.cpp
  tests/core/network/network_access_pool_test.cpp
  tests/core/network/windows_tls_bootstrap_test.cpp
)
velmo_unity_group(core_http_tests core_http_tests_0
  tests/core/http/api_envelope_test.cpp
  tests/core/http/api_rate_limit_retry_test.cpp
  tests/core/http/roridad_avu_client_test.cpp
  tests/core/http/service_endpoints_test.cpp
  tests/core/http/velmo_api_headers_test.cpp
)
velmo_unity_group(core_services_tests core_services_tests_0
  tests/core/services/account/account_auth_response_parser_test.cpp
  tests/core/services/account/account_auth_service_test.cpp
  tests/core/services/account/account_clients_test.cpp
  tests/core/services/account/owner_session_test.cpp
  tests/core/services/analytics/analytics_service_test.cpp
  tests/core/services/app_service_registry_test.cpp
  tests/core/services/settings/atomic_state_update_service_test.cpp
  tests/core/services/auth/auth_bootstrap_test.cpp
  tests/core/services/auth/auth_logout_service_test.cpp
  tests/core/services/auth/auth_server_config_fetcher_test.cpp
)
velmo_unity_group(core_services_tests core_services_tests_1
  tests/core/services/auth/auth_server_list_fetcher_test.cpp
  tests/core/services/auth/auth_service_test.cpp
  tests/core/services/auth/auth_state_store_test.cpp
  tests/core/services/auth/server_list_answer_test.cpp
  tests/core/services/auth/tunnel_session_storage_test.cpp
  tests/core/services/auth/auth_intent_store_test.cpp
  tests/core/services/bootstrap/bootstrap_state_store_test.cpp
  tests/core/services/cache/app_cache_service_test.cpp
  tests/core/services/cache/base_cache_service_test.cpp
  tests/core/services/cache/favorites_service_test.cpp
)
velmo_unity_group(core_services_tests core_services_tests_2
  tests/core/services/cache/vpn_server_id_migration_test.cpp
  tests/core/services/desktop/desktop_window_service_test.cpp
  tests/core/services/desktop/exit_on_test_bed_test.cpp
  tests/core/services/desktop/system_tray_service_test.cpp
  tests/core/services/auth/desktop_owner_tunnel_bootstrap_test.cpp
  tests/core/services/catalog/flag_image_cache_test.cpp
  tests/core/services/home/location_services_test.cpp
  tests/core/services/home/main_screen_bootstrap_test.cpp
  tests/core/services/home/main_screen_connect_service_test.cpp
  tests/core/services/home/main_screen_failed_connect_test.cpp
)
velmo_unity_group(core_services_tests core_services_tests_3
  tests/core/services/entry/entry_gate_ladder_test.cpp
  tests/core/services/home/main_screen_event_coordinator_test.cpp
  tests/core/services/home/server_picker_controller_test.cpp
  tests/core/services/home/velmo_joke_service_test.cpp
  tests/core/services/locale/locale_provider_test.cpp
  tests/core/services/location/location_service_test.cpp
  tests/core/services/vpn/optimized_connection_flow_service_test.cpp
  tests/core/services/outside_document_readers_test.cpp
  tests/core/services/review/play_in_app_review_coordinator_test.cpp
  tests/core/services/privacy/privacy_consent_store_test.cpp
)
velmo_unity_group(core_services_tests core_services_tests_4
  tests/core/services/home/main_screen_initializer_test.cpp
  tests/core/services/auth/secure_credential_store_test.cpp
  tests/core/services/catalog/server_manager_test.cpp
  tests/core/services/service_lifecycle_manager_test.cpp
  tests/core/services/settings/settings_state_manager_test.cpp
  tests/core/services/social_auth/google_desktop_oauth_flow_test.cpp
  tests/core/services/social_auth/google_oauth_config_test.cpp
  tests/core/services/social_auth/loopback_http_listener_test.cpp
  tests/core/services/social_auth/social_auth_test.cpp
  tests/core/services/auth/stable_device_id_test.cpp
)
velmo_unity_group(core_services_tests core_services_tests_5
  tests/core/services/home/main_screen_server_coordinator_test.cpp
  tests/core/services/catalog/standardized_server_list_cache_service_test.cpp
  tests/core/services/update/app_update_block_coordinator_test.cpp
  tests/core/services/update/desktop_update_service_test.cpp
  tests/core/services/account/user_mode_store_test.cpp
  tests/core/services/vpn/catalog_feedback_api_service_test.cpp
  tests/core/services/vpn/connect_facade_test.cpp
  tests/core/services/vpn/details/tunnel_details_test.cpp
  tests/core/services/vpn/killswitch/kill_switch_runner_test.cpp
  tests/core/services/vpn/killswitch/open_vpn_endpoint_hints_test.cpp
)
velmo_unity_group(core_services_tests core_services_tests_6
  tests/core/services/home/main_screen_state_provider_test.cpp
  tests/core/services/vpn/leak/leak_detection_service_test.cpp
  tests/core/services/vpn/openvpn/local_open_vpn_binary_resolver_test.cpp
  tests/core/services/vpn/openvpn/local_open_vpn_cleanup_test.cpp
  tests/core/services/vpn/openvpn/local_open_vpn_config_setup_test.cpp
  tests/core/services/vpn/openvpn/local_open_vpn_end_to_end_test.cpp
  tests/core/services/vpn/openvpn/local_open_vpn_file_monitor_test.cpp
  tests/core/services/vpn/openvpn/local_open_vpn_log_parser_test.cpp
  tests/core/services/vpn/openvpn/local_open_vpn_management_client_test.cpp
  tests/core/services/vpn/openvpn/local_open_vpn_service_test.cpp
)
velmo_unity_group(core_services_tests core_services_tests_7
  tests/core/services/home/main_screen_view_model_test.cpp
  tests/core/services/vpn/openvpn/local_open_vpn_stream_handler_test.cpp
  tests/core/services/vpn/openvpn/local_open_vpn_tap_monitor_test.cpp
  tests/core/services/vpn/openvpn/local_open_vpn_usage_tracker_test.cpp
  tests/core/services/vpn/openvpn/open_vpn_profile_sanitizer_test.cpp
  tests/core/services/vpn/openvpn/open_vpn_status_byte_parser_test.cpp
  tests/core/services/vpn/openvpn/tunnel_leak_end_to_end_test.cpp
  tests/core/services/vpn/session_lease_api_service_test.cpp
  tests/core/services/vpn/session_lease_coordinator_test.cpp
  tests/core/services/vpn/switching/server_switch_end_to_end_test.cpp
)
velmo_unity_group(core_services_tests core_services_tests_8
  tests/core/services/catalog/server_list_store_test.cpp
  tests/core/services/vpn/switching/switch_event_publisher_test.cpp
  tests/core/services/vpn/switching/switch_reconnect_phase_test.cpp
  tests/core/services/vpn/tap/tap_adapter_error_patterns_test.cpp
  tests/core/services/vpn/tap/tap_adapter_installer_test.cpp
  tests/core/services/vpn/tap/tap_adapter_reinstaller_test.cpp
  tests/core/services/vpn/tap/tap_adapter_service_test.cpp
  tests/core/services/vpn/tap/tap_service_direct_test.cpp
  tests/core/services/vpn/unified_vpn_service_end_to_end_test.cpp
  tests/core/services/vpn/unified_vpn_service_test.cpp
)
velmo_unity_group(core_services_tests core_services_tests_9
  tests/core/services/catalog/standardized_config_cache_service_test.cpp
  tests/core/services/vpn/vpn_auth_coordinator_test.cpp
  tests/core/services/vpn/vpn_auth_failure_handler_test.cpp
  tests/core/services/vpn/vpn_connect_coordinator_test.cpp
  tests/core/services/vpn/vpn_connect_credential_resolver_test.cpp
  tests/core/services/vpn/vpn_connection_duration_ticker_test.cpp
  tests/core/services/vpn/vpn_disconnect_coordinator_test.cpp
  tests/core/services/vpn/vpn_lifecycle_timers_test.cpp
  tests/core/services/vpn/vpn_metrics_store_test.cpp
  tests/core/services/vpn/vpn_password_service_test.cpp
)
velmo_unity_group(core_services_tests core_services_tests_10
  tests/core/services/vpn/switching/server_switching_service_test.cpp
  tests/core/services/vpn/vpn_persistence_adapter_test.cpp
  tests/core/services/vpn/vpn_profiles_api_service_test.cpp
  tests/core/services/vpn/vpn_runtime_connection_duration_test.cpp
  tests/core/services/vpn/vpn_state_controller_end_to_end_test.cpp
  tests/core/services/vpn/vpn_state_controller_test.cpp
  tests/core/services/vpn/vpn_state_disconnect_hysteresis_test.cpp
  tests/core/services/vpn/vpn_tunnel_session_coordinator_test.cpp
)
velmo_unity_group(core_services_tests core_services_tests_11
  tests/core/services/vpn/switching/switch_connect_facade_test.cpp
  tests/core/services/vpn/vpn_state_phase_handlers_test.cpp
)
velmo_unity_group(core_events_tests core_events_tests_0
  tests/core/events/app_event_bus_test.cpp
  tests/core/events/app_events_test.cpp
  tests/core/events/event_text_test.cpp
)
velmo_unity_group(core_managers_tests core_managers_tests_0
  tests/core/managers/async_operation_manager_test.cpp
  tests/core/managers/server_selection_guard_test.cpp
  tests/core/managers/unified_lock_service_test.cpp
)
velmo_unity_group(core_state_tests core_state_tests_0
  tests/core/state/change_notifier_test.cpp
  tests/core/state/frame_scheduler_test.cpp
  tests/core/state/loading_state_manager_test.cpp
  tests/core/state/safe_notify_change_notifier_test.cpp
  tests/core/state/server_switch_state_store_test.cpp
  tests/core/state/vpn_connection_state_store_test.cpp
)
velmo_unity_group(core_models_tests core_models_tests_0
  tests/core/models/account_models_test.cpp
  tests/core/models/auth_models_test.cpp
  tests/core/models/server_models_test.cpp
  tests/core/models/vpn_stage_model_test.cpp
)
velmo_unity_group(core_preview_tests core_preview_tests_0
  tests/core/preview/premium_layout_rules_test.cpp
  tests/core/preview/preview_vpn_servers_test.cpp
)
velmo_unity_group(l10n_tests l10n_tests_0
  tests/l10n/app_localizations_lookup_test.cpp
  tests/l10n/app_localizations_test.cpp
  tests/l10n/l10n_gen_test.cpp
)
velmo_unity_group(ui_tests ui_tests_0
  tests/ui/frame/desktop_frame_test.cpp
  tests/ui/home/connect_surfaces_test.cpp
  tests/ui/home/desktop_server_panel_test.cpp
  tests/ui/home/home_bottom_server_panel_test.cpp
  tests/ui/home/home_main_road_test.cpp
  tests/ui/home/home_visuals_test.cpp
  tests/ui/home/main_screen_tap_check_test.cpp
  tests/ui/home/main_screen_tap_dialogs_test.cpp
  tests/ui/home/server_picker_tiles_test.cpp
  tests/ui/home/server_selection_bottom_sheet_test.cpp
)
velmo_unity_group(ui_tests ui_tests_1
  tests/ui/home/main_screen_test.cpp
  tests/ui/home/main_screen_ui_builder_test.cpp
  tests/ui/localized_screen_test.cpp
  tests/ui/navigation/navigation_test.cpp
  tests/ui/navigation/sheet_test.cpp
  tests/ui/premium/premium_widgets_test.cpp
  tests/ui/root/frame_callbacks_test.cpp
  tests/ui/root/velmo_vpn_app_test.cpp
  tests/ui/screens/auth/auth_kit_test.cpp
  tests/ui/screens/auth/sign_in_road_test.cpp
)
velmo_unity_group(ui_tests ui_tests_2
  tests/ui/home/server_selection_presenter_test.cpp
  tests/ui/screens/auth/forgot_account_password_screen_test.cpp
  tests/ui/screens/auth/sign_up_screen_test.cpp
  tests/ui/screens/auth/social_sign_in_test.cpp
  tests/ui/screens/auth/unified_login_screen_test.cpp
  tests/ui/screens/entry/entry_gates_test.cpp
  tests/ui/settings_kit/settings_kit_test.cpp
  tests/ui/theme/motion_and_blur_test.cpp
  tests/ui/theme/premium_ui_tokens_test.cpp
  tests/ui/widgets/email_verification_link_listener_test.cpp
)
velmo_unity_group(ui_tests ui_tests_3
  tests/ui/screens/onboarding/velmo_story_onboarding_flow_test.cpp
  tests/ui/update/update_gates_test.cpp
  tests/ui/widgets/flow_layout_test.cpp
  tests/ui/widgets/language_flag_badge_test.cpp
)
velmo_unity_group(platform_desktop_tests platform_desktop_tests_0
  tests/platform_desktop/qt_window_manager_test.cpp
  tests/platform_desktop/share_and_save_dialogs_test.cpp
)
velmo_unity_group(core_error_handling_tests core_error_handling_tests_0
  tests/core/error_handling/error_catalog_test.cpp
  tests/core/error_handling/error_handler_test.cpp
  tests/core/error_handling/error_utils_test.cpp
  tests/core/error_handling/global_hooks_test.cpp
  tests/core/error_handling/user_facing_errors_test.cpp
)
velmo_unity_group(core_ads_tests core_ads_tests_0
  tests/core/ads/ad_prompt_gate_test.cpp
  tests/core/ads/ad_service_test.cpp
)
velmo_unity_group(core_logging_tests core_logging_tests_0
  tests/core/logging/api_correlation_logger_test.cpp
  tests/core/logging/app_logger_test.cpp
  tests/core/logging/log_file_maintenance_test.cpp
  tests/core/logging/log_file_service_test.cpp
  tests/core/logging/log_redactor_test.cpp
)
velmo_unity_group(core_constants_tests core_constants_tests_0
  tests/core/constants/app_constants_test.cpp
  tests/core/constants/server_list_sync_policy_test.cpp
)
velmo_unity_group(platform_tests platform_tests_0
  tests/platform/bounded_json_test.cpp
  tests/platform/default_secure_store_test.cpp
  tests/platform/json_file_preferences_store_test.cpp
  tests/platform/linux_machine_id_reader_test.cpp
  tests/platform/network_device_counters_test.cpp
  tests/platform/process_table_test.cpp
  tests/platform/program_run_test.cpp
  tests/platform/service_url_test.cpp
  tests/platform/single_instance_guard_test.cpp
  tests/platform/trusted_program_test.cpp
)
velmo_unity_group(platform_tests platform_tests_1
  tests/platform/encrypted_file_secure_store_test.cpp
  tests/platform/tunnel_resolvers_test.cpp
)
velmo_unity_group(tools_tests tools_tests_0
  tests/tools/dns_forwarder_test.cpp
  tests/tools/velmo_demo_service_test.cpp
)
velmo_unity_group(embedding_tests embedding_tests_0
  tests/embedding/engine_messaging_test.cpp
  tests/embedding/standard_message_codec_test.cpp
  tests/embedding/standard_method_codec_test.cpp
  tests/embedding/view_controller_test.cpp
)
velmo_unity_group(host_tests host_tests_0
  tests/host/app_view_window_test.cpp
  tests/host/device_channel_test.cpp
  tests/host/exit_cleanup_test.cpp
  tests/host/host_helpers_test.cpp
  tests/host/host_program_test.cpp
  tests/host/kill_switch_channel_test.cpp
  tests/host/orderly_exit_test.cpp
  tests/host/x_screen.cpp
)
velmo_unity_group(killswitch_tests killswitch_tests_0
  tests/killswitch/adapter_discovery_test.cpp
  tests/killswitch/address_resolution_test.cpp
  tests/killswitch/firewall_backend_test.cpp
  tests/killswitch/firewall_evaluator_test.cpp
  tests/killswitch/firewall_rule_primitives_test.cpp
  tests/killswitch/firewall_store_test.cpp
  tests/killswitch/kill_switch_modes_test.cpp
  tests/killswitch/kill_switch_preparation_test.cpp
  tests/killswitch/kill_switch_rule_groups_test.cpp
)
velmo_unity_group(killswitch_tests killswitch_tests_1
  tests/killswitch/kill_switch_traffic_test.cpp
  tests/killswitch/nftables_namespace_test.cpp
  tests/killswitch/kill_switch_fixture.cpp
)
velmo_unity_group(ks_helper_tests ks_helper_tests_0
  tests/ks_helper/ks_helper_cli_test.cpp
  tests/ks_helper/ks_helper_process_test.cpp
  tests/ks_helper/helper_process.cpp
  tests/killswitch/kill_switch_fixture.cpp
)
velmo_unity_group(velmo_test_support velmo_test_support_0
  tests/support/capture.cpp
  tests/support/fake_platform_vpn_service.cpp
  tests/support/engine_on_test_bed.cpp
  tests/support/dns_stand_in.cpp
  tests/support/unified_vpn_on_test_bed.cpp
  tests/support/resolver_stand_in.cpp
)
