/* The frei0r adapters' core (libvlmf0r.so): one small host per process on
   the session API, with one worker thread that makes every call into the
   host, the effects and the renderer. Each adapter plug-in (vlm_*.so) is a
   thin layer over these functions for its effect. */
#ifndef VLM_FREI0R_VLMF0R_H
#define VLM_FREI0R_VLMF0R_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#include <frei0r.h> /* declares the plug-in exports without C++ guards */

#define VLMF0R_API __attribute__((visibility("default")))

typedef struct VlmF0rPlugin VlmF0rPlugin;

/* The plug-in of an effect ("VLMTiles1"), loaded once per process from the
   operator directory: KVOPS, else "kvops" beside the folder of
   `adapterPath` (the adapter's own file). Null (logged) when the effect
   cannot be loaded. */
VLMF0R_API VlmF0rPlugin *vlmf0rPlugin(const char *effect, const char *adapterPath);
VLMF0R_API void vlmf0rPluginInfo(const VlmF0rPlugin *plugin, f0r_plugin_info_t *info);
/* Parameter 0 is `progress` (0 ... 1, below 0: the frame time), 1 `length`
   (frames), 2 `rate` (frames per second of the frame time), 3
   `sampleAspect` (pixel width / height), then the effect's settings
   schema. Lengths are 1 ... VLMF0R_MAX_LENGTH, VLMF0R_DEFAULT_LENGTH when
   not set. */
#define VLMF0R_DEFAULT_LENGTH 25
#define VLMF0R_MAX_LENGTH 100000
VLMF0R_API void vlmf0rParamInfo(const VlmF0rPlugin *plugin, f0r_param_info_t *info, int index);

/* An instance for frames of width x height, with the effect's new-settings
   defaults and a copy of the effect of its own; null (logged) on failure. */
VLMF0R_API void *vlmf0rConstruct(VlmF0rPlugin *plugin, unsigned width, unsigned height);
VLMF0R_API void vlmf0rDestruct(void *instance);
VLMF0R_API void vlmf0rSetParam(void *instance, void *param, int index);
VLMF0R_API void vlmf0rGetParam(void *instance, void *param, int index);
/* Renders one frame at the frame time `time` (seconds; it gives the place
   in the effect while `progress` is below 0): `outgoing` (and `incoming`
   for a transition) into `out`, all RGBA8888 of the instance's size. Any
   failure is logged and gives `out` the input the effect is nearer to. */
VLMF0R_API void vlmf0rUpdate(void *instance, double time, const uint32_t *outgoing,
                             const uint32_t *incoming, uint32_t *out);

/* For the editors' description files (editorfiles.h): the settings field
   behind parameter `index`, null for progress and length; the text of its
   default as the settings show it ("6", "true", "up", "#FFFFFF", "0,1,-2"),
   null for progress and length. */
VLMF0R_API const struct SettingsSchemaField *vlmf0rParamField(const VlmF0rPlugin *plugin,
                                                              int index);
VLMF0R_API const char *vlmf0rParamDefault(const VlmF0rPlugin *plugin, int index);

/* For tests: the id of the thread that makes the host calls (as
   pthread_self), 0 before the first call. */
VLMF0R_API unsigned long vlmf0rWorkerThread(void);

#ifdef __cplusplus
}
#endif

#endif
