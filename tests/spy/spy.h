/* The spy ks3dlib: forwards every call to the real library and records it.
   Tests reach these functions with dlopen of the spy (RTLD_NOLOAD) and
   dlsym. */
#ifndef VLM_TESTS_SPY_H
#define VLM_TESTS_SPY_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SpyCall {
    char name[48];
    int argc;
    double args[12]; /* numbers as they are, addresses as integers */
} SpyCall;

typedef int (*SpyCountFn)(void);
typedef int (*SpyGetFn)(int index, SpyCall *call);
typedef void (*SpyClearFn)(void);
/* The next `times` calls of `name` fail (null, -1 or 0 as the function
   reports failure) without reaching the real library; -1: all of them,
   0: none. */
typedef void (*SpyFailFn)(const char *name, int times);

#ifdef __cplusplus
}
#endif

#endif
