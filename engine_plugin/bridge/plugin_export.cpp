// Placeholder registration entry; the channel layer fills it in.
extern "C" __attribute__((visibility("default"))) void TrameloEnginePluginCApiRegisterWithRegistrar(void*)
{
}
