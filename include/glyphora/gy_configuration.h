/* Configuration of recognizers: the public tables of the configuration manager
 * (ConfigurationManagerApi, 260) and of configuration sessions (ConfigurationSession, type 257;
 * ConfigurationSessionApi, 261), and what configuration scripts need of the recognizer classes
 * that component libraries provide.
 *
 * A client creates a manager with gyCreateObject(engine, GY_TYPEID_ConfigurationManager), adds
 * resource directories, and configures a target object from a bundle (a ".conf" or ".lang" file
 * found in those directories) or opens a session on the target, which keeps the resource
 * directories that its scripts add from one run to the next. Runs started through these tables
 * print nothing: failures are reported through gyGetError only.
 *
 * Texts are GyClientText records in the Charset given (0: the engine's default); see
 * gy_charset.h for the convention of the text handed back. */
#ifndef GLYPHORA_GY_CONFIGURATION_H
#define GLYPHORA_GY_CONFIGURATION_H

#include <stdbool.h>
#include <stdint.h>

#include "glyphora.h"
#include "gy_runtime.h"
#include "gy_string.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GY_TYPEID_ConfigurationManager 256
#define GY_TYPEID_ConfigurationSession 257
#define GY_INTERFACEID_ConfigurationManagerApi 260
#define GY_INTERFACEID_ConfigurationSessionApi 261

/* The walk callback of the list entries: the name is valid during the call only; false stops
 * the walk (the entry then answers false, with no code). */
typedef bool (*GyConfigurationNameCallback)(gyHandle engine, gyHandle charset,
                                            const GyClientText *name, void *user);

/* ConfigurationManagerApi (public interface 260), in slot order. Every entry takes the engine
 * handle (GY_ERROR_InvalidEngine) and the manager's handle (GY_ERROR_InvalidHandle; another
 * object: GY_ERROR_NotImplemented) first; a charset handle that is no Charset gives
 * GY_ERROR_InvalidObjectType. Failure answers false, 0 or -1. */
typedef struct GyConfigurationManagerApi {
    /* Forgets every resource directory; true once the manager is found. */
    bool (*configurationManagerApiClearResourceDirs)(gyHandle engine, gyHandle manager);
    /* Appends a resource directory, as given (GY_ERROR_InvalidPointer for a null record,
     * GY_ERROR_InvalidArgument for an empty text). */
    bool (*configurationManagerApiAddResourceDir)(gyHandle engine, gyHandle manager,
                                                  gyHandle charset, const GyClientText *directory);
    /* Runs the bundle's main script and then that of the named configuration against the
     * target: GY_ERROR_InvalidArgument for an unknown bundle or a target class the
     * configuration machinery does not know, GY_ERROR_InvalidState for a configuration of
     * another kind of target. */
    bool (*configurationManagerApiConfigure)(gyHandle engine, gyHandle manager, gyHandle charset,
                                             const GyClientText *bundle,
                                             const GyClientText *configuration, gyHandle target);
    /* A new session on the target (release it with gyReleaseObject), or 0. The session holds
     * the manager and the target for its whole life. */
    gyHandle (*configurationManagerApiNewSession)(gyHandle engine, gyHandle manager,
                                                  gyHandle target);
    /* Calls back with the name of every bundle file in the resource directories, in directory
     * order (GY_ERROR_InvalidCallback for a null callback). */
    bool (*configurationManagerApiListBundles)(gyHandle engine, gyHandle manager, gyHandle charset,
                                               GyConfigurationNameCallback callback, void *user);
    /* Calls back with the name of every configuration (named section) of the bundle. */
    bool (*configurationManagerApiListConfigurations)(gyHandle engine, gyHandle manager,
                                                      gyHandle charset, const GyClientText *bundle,
                                                      GyConfigurationNameCallback callback,
                                                      void *user);
    /* The configuration's target kind (GY_CONFIGURATION_KIND_*, 0 for a configuration that
     * suits every target), or -1. */
    int32_t (*configurationManagerApiConfigurationType)(gyHandle engine, gyHandle manager,
                                                        gyHandle charset,
                                                        const GyClientText *bundle,
                                                        const GyClientText *configuration);
    /* The main script, a line feed and the named configuration's script (a null configuration
     * record: the main script twice) into the caller's record; false with no code when either
     * script is missing. */
    bool (*configurationManagerApiGetConfigurationScript)(gyHandle engine, gyHandle manager,
                                                          gyHandle charset,
                                                          const GyClientText *bundle,
                                                          const GyClientText *configuration,
                                                          GyClientText *script);
} GyConfigurationManagerApi;

/* ConfigurationSessionApi (public interface 261), in slot order, with the same first checks
 * on the session's handle. */
typedef struct GyConfigurationSessionApi {
    /* New public handles on the session's manager and target, or 0. */
    gyHandle (*configurationSessionApiManager)(gyHandle engine, gyHandle session);
    gyHandle (*configurationSessionApiTarget)(gyHandle engine, gyHandle session);
    /* Runs a bundle's configuration in the session. */
    bool (*configurationSessionApiRunConfiguration)(gyHandle engine, gyHandle session,
                                                    gyHandle charset, const GyClientText *bundle,
                                                    const GyClientText *configuration);
    /* Runs a script in the session; its AddResDir directories are taken as written. */
    bool (*configurationSessionApiRunScript)(gyHandle engine, gyHandle session, gyHandle charset,
                                             const GyClientText *script);
} GyConfigurationSessionApi;

/* The initialiser block of ConfigurationSession. It carries raw object pointers, so only the
 * engine and component libraries create sessions with it (gyCreateObjectEx refuses it with
 * GY_ERROR_InvalidInitArguments); clients use configurationManagerApiNewSession. The printer
 * may be null. */
typedef struct GyConfigurationSessionArgs {
    void *manager; /* a ConfigurationManager */
    void *target;
    void *printer; /* a TextPrinter, or null */
} GyConfigurationSessionArgs;

/* ---- What configuration scripts need of recognizer classes ----
 *
 * The kind of a target comes from the exact type id of its own class (base classes do not
 * count). Targets attach resources and nested recognizers through their ObjectListApi
 * implementation (gy_tasks.h), called with objects. */
#define GY_CONFIGURATION_KIND_TextRecognizer 1u
#define GY_CONFIGURATION_KIND_ShapeRecognizer 2u
#define GY_CONFIGURATION_KIND_ShapeBeautifier 3u
#define GY_CONFIGURATION_KIND_MathRecognizer 4u
#define GY_CONFIGURATION_KIND_MusicRecognizer 5u
#define GY_CONFIGURATION_KIND_Analyzer 6u

#define GY_TYPEID_RecognizerBase 300     /* declares the speed and quality compromise */
#define GY_TYPEID_TextRecognizerBase 301 /* base 300; declares the text properties */
#define GY_TYPEID_TextRecognizer 303     /* base 301; kind 1; made by SetTextRecognizerConf */
#define GY_TYPEID_TextRecognizer304 304  /* base 301; kind 1 */
#define GY_TYPEID_TextRecognizer817 817  /* base 301; kind 1 */
#define GY_TYPEID_Analyzer 2000          /* kind 6 */
#define GY_TYPEID_ShapeKnowledge 4001    /* the knowledge resource of shape recognizers */
#define GY_TYPEID_ShapeRecognizer 4002   /* kind 2 */
#define GY_TYPEID_ShapeBeautifier 4003   /* kind 3 */
#define GY_TYPEID_MathRecognizer 5003    /* kind 4 */
#define GY_TYPEID_MusicRecognizer 9003   /* kind 5 */

/* Property ids (declaring type id << 16 | index) and the sizes scripts set them with: u8 and
 * i32 values, and f32 values from 0 to 1. */
#define GY_PROPERTY_SpeedQualityCompromise 0x12C0000u        /* u8 */
#define GY_PROPERTY_CharListSize 0x12D0001u                  /* i32, 1 to 20 */
#define GY_PROPERTY_WordListSize 0x12D0002u                  /* i32, 1 to 20 */
#define GY_PROPERTY_TextListSize 0x12D0003u                  /* i32, 1 to 20 */
#define GY_PROPERTY_DiscardCaseVariations 0x12D0004u         /* u8 */
#define GY_PROPERTY_OverrideCasingScheme 0x12D0006u          /* i32: 0 strict, 2 lax */
#define GY_PROPERTY_OverrideAccentuationScheme 0x12D0007u    /* i32: 0 strict, 1 lax */
#define GY_PROPERTY_DiscardAccentuationVariations 0x12D0008u /* u8 */
#define GY_PROPERTY_GlyphDistortion 0x12D0009u               /* u8 */
#define GY_PROPERTY_SpellingDistortion 0x12D000Au            /* u8 */
#define GY_PROPERTY_EnableOutOfLexicon 0x12D000Bu            /* u8 */
#define GY_PROPERTY_ProcessingLevel 0x7D00000u               /* i32, 1 to 4 */
#define GY_PROPERTY_RejectDetectionSensitivity 0xFA20000u    /* f32 */
#define GY_PROPERTY_ShapeScratchOutSensitivity 0xFA20001u    /* f32 */
#define GY_PROPERTY_AlignmentStrength 0xFA30000u             /* f32 */
#define GY_PROPERTY_CongruenceStrength 0xFA30001u            /* f32 */
#define GY_PROPERTY_ConnectionStrength 0xFA30002u            /* f32 */
#define GY_PROPERTY_MathScratchOutSensitivity 0x138B0000u    /* f32 */
#define GY_PROPERTY_MusicScratchOutSensitivity 0x232B0000u   /* f32 */

/* One model of a shape knowledge resource: its name is nameLength bytes, not terminated. */
typedef struct GyKnowledgeModel {
    GySharedObject base;
    const uint8_t *name;
    uint32_t nameLength;
} GyKnowledgeModel;

/* The virtual table of ShapeKnowledge (4001) and its subclasses. */
typedef struct GyShapeKnowledgeVtable {
    void (*destroy)(GyRuntimeContext *ctx, void *object);
    GyType *(*getType)(GyRuntimeContext *ctx);
    int32_t (*modelCount)(GyRuntimeContext *ctx, void *knowledge);
    GyKnowledgeModel *(*modelAt)(GyRuntimeContext *ctx, void *knowledge, int32_t index);
} GyShapeKnowledgeVtable;

/* The virtual table of ShapeRecognizer (4002): slots 2 to 5 are the recognizer's own; slot 6
 * sets the detection sensitivity of one model of its attached knowledge resource. */
typedef struct GyShapeRecognizerVtable {
    void (*destroy)(GyRuntimeContext *ctx, void *object);
    GyType *(*getType)(GyRuntimeContext *ctx);
    void (*reserved[4])(void);
    bool (*setModelDetectionSensitivity)(GyRuntimeContext *ctx, void *recognizer,
                                         GyKnowledgeModel *model, const float *value);
} GyShapeRecognizerVtable;

#ifdef __cplusplus
}
#endif

#endif
