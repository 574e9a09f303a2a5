// Instances and the shared context: sharing, refusal of another size,
// recreation, every failure step of the set-up, and the handle check of
// every export.
#include <functional>
#include <vector>

#include "framebuffer.h"
#include "ks3d_test_util.h"
#include "model.h"
#include "shader.h"
#include "texture.h"

using namespace ks3dtest;

namespace {

// Drives the 3D library through its exported calls and checks the results against g_ks3dShared,
// the state that all instances have in common. The first ks3dInit builds the context, later ones
// raise instanceCount, and the last exit tears it down. Instance handles exit when they go out of
// scope, so a test normally starts with no context, which the set-up failure tests rely on. Those
// tests arm g_ks3dFault, which the library clears when the chosen step fails, and LogWatch counts
// the messages logged meanwhile.
const auto *const kQuiet = ::testing::AddGlobalTestEnvironment(new QuietLog);

TEST(Context, SecondInstanceSharesTheContext) {
    Instance one = makeInstance(96, 64);
    ASSERT_NE(one, nullptr);
    // Kept to compare by identity: the second instance must use these very objects, not equal new
    // ones.
    const EGLContext context = g_ks3dShared.context;
    const Ks3dFramebuffers *fb = g_ks3dShared.framebuffers;
    Instance two = makeInstance(96, 64);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(g_ks3dShared.instanceCount, 2);
    EXPECT_EQ(g_ks3dShared.context, context);
    EXPECT_EQ(g_ks3dShared.framebuffers, fb);
    // The instance that created the context goes first. The context must outlive it, because the
    // remaining instance still has to render.
    one.reset();
    EXPECT_EQ(g_ks3dShared.instanceCount, 1);
    ASSERT_EQ(ks3dSetBackground(two.get(), 1, 0xEB8080FFu, 0), 0);
    ASSERT_EQ(ks3dRenderFrame(two.get()), 0);
    Image frame(ks3dGetRenderFrame(two.get()));
    ASSERT_NE(frame, nullptr);
    // The top byte of the colour is 0xEB, or 235. The shift picks out that byte, and one step of
    // rounding is allowed.
    EXPECT_NEAR(static_cast<int>(pixel(frame.get(), 10, 10) >> 24), 235, 1);
}

// Parameters for a second ks3dInit that disagree with the live context.
struct Mismatch {
    int width, height, aspect;
};

class ContextMismatch : public ::testing::TestWithParam<Mismatch> {};

TEST_P(ContextMismatch, IsRefusedAndLeavesTheFirstAlone) {
    Instance one = makeInstance(96, 64, 1000);
    ASSERT_NE(one, nullptr);
    // Created after the first instance, so that messages from its set-up are not counted.
    LogWatch log;
    const Mismatch m = GetParam();
    EXPECT_EQ(ks3dInit(m.width, m.height, m.aspect, 0), nullptr);
    EXPECT_EQ(log.count("src\\3dlib", 4), 1);
    EXPECT_EQ(g_ks3dShared.instanceCount, 1);
    // Drawing afterwards shows that the refused call left the first instance's context usable, not
    // just the count unchanged.
    ASSERT_EQ(ks3dSetBackground(one.get(), 1, 0x108080FFu, 0), 0);
    EXPECT_EQ(ks3dRenderFrame(one.get()), 0);
}

// Each row departs from 96, 64, 1000 in one value. The 1001 row shows that even a scale of about
// 0.999 instead of 1 is refused.
INSTANTIATE_TEST_SUITE_P(Table, ContextMismatch,
                         ::testing::Values(Mismatch{98, 64, 1000}, Mismatch{96, 66, 1000},
                                           Mismatch{96, 64, 1001}, Mismatch{96, 64, 2000}));

TEST(Context, SameScaleFromAnEqualAspectIsAccepted) {
    // Only the low 16 bits count: 0x10000 + 1000 is 1000.
    Instance one = makeInstance(96, 64, 1000);
    // 96 + 0x10000 is 65632, whose low 16 bits are 96 again, so this matches the first instance.
    // The flags value 6 is binary 110, with bit 0 clear.
    Instance two(ks3dInit(96 + 0x10000, 64, 1000 + 0x10000, 6));
    ASSERT_NE(one, nullptr);
    EXPECT_NE(two, nullptr);
    EXPECT_EQ(two->shadows, 0); // bits other than bit 0 have no effect
}

// An aspect in thousandths and the horizontal scale expected from it.
struct ScaleCase {
    int aspect;
    float scale;
};

class HorizontalScale : public ::testing::TestWithParam<ScaleCase> {};

// The scale belongs to the shared context, so the instance made here has to be the one that
// creates it. An aspect of 2000 gives 1000 / 2000 = 0.5.
TEST_P(HorizontalScale, IsThousandOverTheAspect) {
    Instance one = makeInstance(96, 64, GetParam().aspect);
    ASSERT_NE(one, nullptr);
    EXPECT_FLOAT_EQ(g_ks3dShared.horizontalScale, GetParam().scale);
}

INSTANTIATE_TEST_SUITE_P(Table, HorizontalScale,
                         ::testing::Values(ScaleCase{1000, 1.0f}, ScaleCase{2000, 0.5f},
                                           ScaleCase{500, 2.0f}));

// Pins the defaults that a caller sees before setting anything, including the background's own
// texture and model, which take up id 1 in their lists.
TEST(Context, FreshInstanceState) {
    Instance inst = makeInstance(96, 64, 1000, 1);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->shadows, 1);
    EXPECT_FLOAT_EQ(inst->near, 0.1f);
    EXPECT_FLOAT_EQ(inst->far, 11.0f);
    EXPECT_FLOAT_EQ(inst->backgroundZ, -10.0f);
    EXPECT_EQ(inst->backgroundColour, 0x108080FFu);
    EXPECT_EQ(inst->backgroundMode, 1);
    EXPECT_EQ(inst->backgroundTextureId, 1);
    ASSERT_NE(inst->backgroundImage, nullptr);
    EXPECT_EQ(inst->backgroundImage->format, OPIMAGE_YUV420);
    EXPECT_EQ(inst->backgroundImage->width, 256);
    // The cast relies on the list node being at the start of Ks3dModel. The background must be the
    // first entry of the list.
    const Ks3dModel *bg = reinterpret_cast<const Ks3dModel *>(hlstFirst(&inst->models));
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg->id, 1u);
    EXPECT_EQ(bg->fullAmbient, 1);
    // The first caller texture and model get id 2.
    EXPECT_EQ(ks3dAddTexture(inst.get(), 8, 8, 2, 0), 2);
    // Textures and models are numbered separately, so the first model gets id 2 although a texture
    // has just been given 2.
    EXPECT_EQ(addQuads(inst.get(), {{-1, -1, 1, 1, -2}}), 2u);
    // The viewport is x, y, width and height, and covers the whole 96 x 64 frame.
    const float viewport[4] = {0, 0, 96, 64};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(inst->viewport[k], viewport[k]);
    }
}

TEST(Context, ExitOfNullOrExitedHandleLogsAndChangesNothing) {
    Instance keep = makeInstance();
    ASSERT_NE(keep, nullptr);
    // A raw pointer, because this handle is exited by hand; an owning Instance would exit it a
    // second time at the end of the scope.
    Ks3dInstance *gone = ks3dInit(96, 64, 1000, 0);
    ASSERT_NE(gone, nullptr);
    ks3dExit(gone);
    LogWatch log;
    ks3dExit(nullptr);
    ks3dExit(gone);
    // One message for the null handle and one for the exited one. The earlier valid exit came
    // before the LogWatch.
    EXPECT_EQ(log.count("src\\3dlib", 4), 2);
    // If a bad exit lowered the count, it would reach 0 while `keep` is still alive and the
    // context would be torn down under it.
    EXPECT_EQ(g_ks3dShared.instanceCount, 1);
}

TEST(Context, RecreatedAtANewSizeAfterTheLastExit) {
    {
        // The inner scope makes this the last exit before the shared state is inspected.
        Instance one = makeInstance(96, 64);
        ASSERT_NE(one, nullptr);
    }
    EXPECT_EQ(g_ks3dShared.instanceCount, 0);
    EXPECT_EQ(g_ks3dShared.framebuffers, nullptr);
    EXPECT_EQ(g_ks3dShared.programs, nullptr);
    EXPECT_EQ(g_ks3dShared.context, EGL_NO_CONTEXT);
    // A live 96 x 64 context would refuse this size, so success also shows that nothing of the old
    // one was kept.
    Instance two = makeInstance(40, 30);
    ASSERT_NE(two, nullptr);
    ASSERT_EQ(ks3dSetBackground(two.get(), 1, 0x108080FFu, 0), 0);
    ASSERT_EQ(ks3dRenderFrame(two.get()), 0);
    Image frame(ks3dGetRenderFrame(two.get()));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 40);
    EXPECT_EQ(frame->height, 30);
    // The bottom right pixel of the new frame, which would be wrong or outside the picture if the
    // old size were still in use anywhere.
    EXPECT_EQ(pixel(frame.get(), 39, 29), 0x108080FFu);
}

// The programs of the draws are built when a frame first draws with them:
// one that cannot be built fails that frame, logged, and the instance draws
// the next one.
TEST(Context, AProgramThatCannotBeBuiltFailsTheFrameNotTheInstance) {
    Instance one = makeInstance(96, 64);
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(ks3dSetBackground(one.get(), 1, 0x108080FFu, 0), 0);
    LogWatch log;
    // Armed after makeInstance, because set-up has a Programs step of its own that would otherwise
    // take the fault and fail ks3dInit.
    g_ks3dFault = Ks3dFault::Programs;
    EXPECT_EQ(ks3dRenderFrame(one.get()), -1);
    // The library resets the fault when it fires, so a value still set here means the frame never
    // reached a program build and the -1 had another cause.
    EXPECT_EQ(g_ks3dFault, Ks3dFault::None) << "the frame built no program";
    // Cleared in any case, so that a fault that did not fire cannot spill over into the next
    // render or test.
    g_ks3dFault = Ks3dFault::None;
    EXPECT_GE(log.count(nullptr, 0), 1);
    // The failed build must not be remembered as final: the same instance, with the same
    // background, tries again and succeeds.
    ASSERT_EQ(ks3dRenderFrame(one.get()), 0);
    Image frame(ks3dGetRenderFrame(one.get()));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(pixel(frame.get(), 95, 63), 0x108080FFu);
}

// Every step of the set-up that can fail: null, count 0, nothing left, and
// the next ks3dInit works.
struct FaultCase {
    // The step to fail; the name beside it becomes part of the test's name.
    Ks3dFault fault;
    const char *name;
};

class SetupFailure : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SetupFailure, UndoesEverythingAndReturnsNull) {
    // With an instance alive the context would be shared instead of built, and the early steps
    // could not be reached.
    ASSERT_EQ(g_ks3dShared.instanceCount, 0);
    LogWatch log;
    g_ks3dFault = GetParam().fault;
    EXPECT_EQ(ks3dInit(96, 64, 1000, 0), nullptr);
    // A fault that is still armed would mean that ks3dInit returned null for some other reason.
    EXPECT_EQ(g_ks3dFault, Ks3dFault::None) << "the step was not reached";
    g_ks3dFault = Ks3dFault::None;
    EXPECT_GE(log.count(nullptr, 0), 1);
    EXPECT_EQ(g_ks3dShared.instanceCount, 0);
    EXPECT_EQ(g_ks3dShared.context, EGL_NO_CONTEXT);
    EXPECT_EQ(g_ks3dShared.display, EGL_NO_DISPLAY);
    EXPECT_EQ(g_ks3dShared.framebuffers, nullptr);
    EXPECT_EQ(g_ks3dShared.programs, nullptr);
    // A leftover from the failed attempt, such as a half-built context or a raised count, would
    // show here as a second failure.
    Instance again = makeInstance(96, 64);
    EXPECT_NE(again, nullptr);
}

// The steps up to Programs build the shared context; the last three build the instance itself. The
// lambda turns the name into the test's suffix, which must be made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Steps, SetupFailure,
    ::testing::Values(FaultCase{Ks3dFault::Display, "Display"},
                      FaultCase{Ks3dFault::Initialize, "Initialize"},
                      FaultCase{Ks3dFault::BindApi, "BindApi"},
                      FaultCase{Ks3dFault::CreateContext, "CreateContext"},
                      FaultCase{Ks3dFault::MakeCurrent, "MakeCurrent"},
                      FaultCase{Ks3dFault::GlewInit, "GlewInit"},
                      FaultCase{Ks3dFault::GlVersion, "GlVersion"},
                      FaultCase{Ks3dFault::Framebuffers, "Framebuffers"},
                      FaultCase{Ks3dFault::Programs, "Programs"},
                      FaultCase{Ks3dFault::InstanceRecord, "InstanceRecord"},
                      FaultCase{Ks3dFault::BackgroundImage, "BackgroundImage"},
                      FaultCase{Ks3dFault::BackgroundModel, "BackgroundModel"}),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return info.param.name; });

// A failure after the count went up never disturbs a live instance.
class LateFailure : public ::testing::TestWithParam<FaultCase> {};

// The context exists already, so the second ks3dInit goes straight to the instance's own steps.
// Undoing them must take back its own share of the count and leave the context in place.
TEST_P(LateFailure, LeavesTheLiveInstanceAlone) {
    Instance live = makeInstance(96, 64);
    ASSERT_NE(live, nullptr);
    const EGLContext context = g_ks3dShared.context;
    g_ks3dFault = GetParam().fault;
    EXPECT_EQ(ks3dInit(96, 64, 1000, 0), nullptr);
    // Reset before anything else is called, so that the live instance is not hit by the fault.
    g_ks3dFault = Ks3dFault::None;
    EXPECT_EQ(g_ks3dShared.instanceCount, 1);
    EXPECT_EQ(g_ks3dShared.context, context);
    ASSERT_EQ(ks3dSetBackground(live.get(), 1, 0x108080FFu, 0), 0);
    EXPECT_EQ(ks3dRenderFrame(live.get()), 0);
}

// Just the per-instance steps are listed, since the context steps do not run again while an
// instance is alive.
INSTANTIATE_TEST_SUITE_P(
    Steps, LateFailure,
    ::testing::Values(FaultCase{Ks3dFault::InstanceRecord, "InstanceRecord"},
                      FaultCase{Ks3dFault::BackgroundImage, "BackgroundImage"},
                      FaultCase{Ks3dFault::BackgroundModel, "BackgroundModel"}),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return info.param.name; });

// Every export that takes an instance, called with a bad handle: the
// failure value, one error logged, out-values untouched.
struct Call {
    // Printed when a check fails, because all the calls run inside one loop.
    const char *name;
    std::function<bool(Ks3dInstance *)> fails; // true: failure value, outputs untouched
};

// Builds the table that HandleCheck walks through. The returned functions outlive this call, so
// what they use is either static or copied into them: the out-values are static, and the geometry
// arrays and texts are captured by value.
std::vector<Call> allCalls() {
    using I = Ks3dInstance *;
    // Shared targets for the getters. Being static, they can be used by lambdas that capture
    // nothing, but the calls must run one after another.
    static float f3[3];
    static uint32_t u;
    static int n;
    static float f;
    // 7 is the marker value: any other content means that a refused getter wrote to its output.
    auto untouched = [] {
        return f3[0] == 7.0f && f3[1] == 7.0f && f3[2] == 7.0f && u == 7u && n == 7 && f == 7.0f;
    };
    // Runs before each getter, so that a write by an earlier call cannot make a later one fail
    // too.
    auto reset = [] {
        f3[0] = f3[1] = f3[2] = 7.0f;
        u = 7u;
        n = 7;
        f = 7.0f;
    };
    // Wraps a getter in the full check: set the markers, make the call, then require both -1 and
    // unchanged markers. Calls without out-values are tested directly, against 0 where an id is
    // returned, nullptr for a frame and -1 otherwise.
    auto out = [=](std::function<int(I)> call) {
        return [=](I i) {
            reset();
            return call(i) == -1 && untouched();
        };
    };
    // One small triangle, so that the model calls get complete arguments along with the bad
    // handle.
    const float pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const float uv[6] = {0, 0, 1, 0, 0, 1};
    const float nor[3] = {0, 0, 1};
    // Three index triples, one for each corner. The first two columns run from 1 to 3 for the
    // positions and texture coordinates, and the third stays at 1 because there is a single
    // normal.
    const int32_t tri[9] = {1, 1, 1, 2, 2, 1, 3, 3, 1};
    const char16_t text[] = u"A";
    const char16_t face[] = u"DAVID";
    return {
        {"AddTexture", [](I i) { return ks3dAddTexture(i, 8, 8, 2, 0) == 0; }},
        {"RemoveTexture", [](I i) { return ks3dRemoveTexture(i, 1) == -1; }},
        {"UpdateTexture", [](I i) { return ks3dUpdateTexture(i, 1, nullptr) == -1; }},
        {"SetTextureGlobalAlpha", [](I i) { return ks3dSetTextureGlobalAlpha(i, 1, 0.5f) == -1; }},
        {"GetTextureGlobalAlpha", out([](I i) { return ks3dGetTextureGlobalAlpha(i, 1, &f); })},
        {"Set3DModelTexture", [](I i) { return ks3dSet3DModelTexture(i, 1, 1, 1, 1) == -1; }},
        {"RenderFrame", [](I i) { return ks3dRenderFrame(i) == -1; }},
        {"GetRenderFrame", [](I i) { return ks3dGetRenderFrame(i) == nullptr; }},
        {"SetBackground", [](I i) { return ks3dSetBackground(i, 1, 0x108080FFu, 0) == -1; }},
        {"SetBackgroundZPos", [](I i) { return ks3dSetBackgroundZPos(i, -3.0f) == -1; }},
        {"GetBackgroundMaterialSpecularColor",
         out([](I i) { return ks3dGetBackgroundMaterialSpecularColor(i, &u); })},
        {"SetBackgroundMaterialSpecularColor",
         [](I i) { return ks3dSetBackgroundMaterialSpecularColor(i, 0) == -1; }},
        {"GetBackgroundMaterialShininess",
         out([](I i) { return ks3dGetBackgroundMaterialShininess(i, &n); })},
        {"SetBackgroundMaterialShininess",
         [](I i) { return ks3dSetBackgroundMaterialShininess(i, 3) == -1; }},
        {"GetBackgroundFullAmbientLight",
         out([](I i) { return ks3dGetBackgroundFullAmbientLight(i, &n); })},
        {"SetBackgroundFullAmbientLight",
         [](I i) { return ks3dSetBackgroundFullAmbientLight(i, 0) == -1; }},
        {"GetLightPos", out([](I i) { return ks3dGetLightPos(i, f3); })},
        {"SetLightPos", [](I i) { return ks3dSetLightPos(i, 1, 2, 3) == -1; }},
        {"GetLightAmbientColor", out([](I i) { return ks3dGetLightAmbientColor(i, &u); })},
        {"SetLightAmbientColor", [](I i) { return ks3dSetLightAmbientColor(i, 0) == -1; }},
        {"GetLightDiffuseColor", out([](I i) { return ks3dGetLightDiffuseColor(i, &u); })},
        {"SetLightDiffuseColor", [](I i) { return ks3dSetLightDiffuseColor(i, 0) == -1; }},
        {"GetLightSpecularColor", out([](I i) { return ks3dGetLightSpecularColor(i, &u); })},
        {"SetLightSpecularColor", [](I i) { return ks3dSetLightSpecularColor(i, 0) == -1; }},
        {"Remove3DModel", [](I i) { return ks3dRemove3DModel(i, 1) == -1; }},
        {"Get3DModelBoundingBox", out([](I i) {
             // `f` is passed three times, which is enough here because no output may be written at
             // all.
             return ks3dGet3DModelBoundingBox(i, 1, &f3[0], &f3[1], &f3[2], &f, &f, &f);
         })},
        {"Get3DModelPos", out([](I i) { return ks3dGet3DModelPos(i, 1, f3); })},
        {"Set3DModelPos", [](I i) { return ks3dSet3DModelPos(i, 1, 1, 2, 3) == -1; }},
        {"Get3DModelScale", out([](I i) { return ks3dGet3DModelScale(i, 1, f3); })},
        {"Set3DModelScale", [](I i) { return ks3dSet3DModelScale(i, 1, 1, 2, 3) == -1; }},
        {"Get3DModelLocalRot", out([](I i) { return ks3dGet3DModelLocalRot(i, 1, f3); })},
        {"Set3DModelLocalRot", [](I i) { return ks3dSet3DModelLocalRot(i, 1, 1, 2, 3) == -1; }},
        {"Get3DModelWorldRot", out([](I i) { return ks3dGet3DModelWorldRot(i, 1, f3); })},
        {"Set3DModelWorldRot", [](I i) { return ks3dSet3DModelWorldRot(i, 1, 1, 2, 3) == -1; }},
        {"Get3DModelMaterialSpecularColor",
         out([](I i) { return ks3dGet3DModelMaterialSpecularColor(i, 1, &u); })},
        {"Set3DModelMaterialSpecularColor",
         [](I i) { return ks3dSet3DModelMaterialSpecularColor(i, 1, 0) == -1; }},
        {"Get3DModelMaterialShininess",
         out([](I i) { return ks3dGet3DModelMaterialShininess(i, 1, &n); })},
        {"Set3DModelMaterialShininess",
         [](I i) { return ks3dSet3DModelMaterialShininess(i, 1, 3) == -1; }},
        {"Get3DSubModelPos", out([](I i) { return ks3dGet3DSubModelPos(i, 1, 1, f3); })},
        {"Set3DSubModelPos", [](I i) { return ks3dSet3DSubModelPos(i, 1, 1, 1, 2, 3) == -1; }},
        {"Get3DSubModelRot", out([](I i) { return ks3dGet3DSubModelRot(i, 1, 1, f3); })},
        {"Set3DSubModelRot", [](I i) { return ks3dSet3DSubModelRot(i, 1, 1, 1, 2, 3) == -1; }},
        {"Get3DSubModelScale", out([](I i) { return ks3dGet3DSubModelScale(i, 1, 1, f3); })},
        {"Set3DSubModelScale", [](I i) { return ks3dSet3DSubModelScale(i, 1, 1, 1, 2, 3) == -1; }},
        {"Set3DModelToFullView", [](I i) { return ks3dSet3DModelToFullView(i, 1) == -1; }},
        {"Scale3DModelToFullView", [](I i) { return ks3dScale3DModelToFullView(i, 1) == -1; }},
        {"Add3DModelVideoRectangle", [](I i) { return ks3dAdd3DModelVideoRectangle(i) == 0; }},
        {"Add3DModelVideoRectangleTiles",
         [](I i) { return ks3dAdd3DModelVideoRectangleTiles(i, 2, 2, 1) == 0; }},
        {"Add3DModelVideoBlock", [](I i) { return ks3dAdd3DModelVideoBlock(i) == 0; }},
        {"Add3DModelSphere", [](I i) { return ks3dAdd3DModelSphere(i, 1.0f, 8) == 0; }},
        {"AddSimple3DModel",
         [=](I i) {
             // The captured copies are still arrays, so sizeof gives their full size in bytes and
             // not the size of a pointer.
             return ks3dAddSimple3DModel(i, pos, sizeof pos, uv, sizeof uv, nor, sizeof nor, tri,
                                         sizeof tri) == 0;
         }},
        {"ModifySimple3DModel",
         [=](I i) {
             return ks3dModifySimple3DModel(i, 1, pos, sizeof pos, uv, sizeof uv, nor, sizeof nor,
                                            tri, sizeof tri) == -1;
         }},
        {"Add3DModelExtrudedFont",
         [=](I i) {
             // The font face travels as an integer that holds the address of UTF-16 text.
             return ks3dAdd3DModelExtrudedFont(i, reinterpret_cast<intptr_t>(face), 1.0f, 0.2f,
                                               text, 0) == 0;
         }},
    };
}

// No handle at all, one that was valid until its ks3dExit, and memory that ks3dInit never
// returned.
enum class BadHandle { Null, Exited, Foreign };

class HandleCheck : public ::testing::TestWithParam<BadHandle> {};

TEST_P(HandleCheck, EveryExportRefusesIt) {
    Instance live = makeInstance(); // keeps the context alive
    ASSERT_NE(live, nullptr);
    Ks3dInstance *bad = nullptr;
    // Static storage is zero-filled and has the size and alignment of a real instance, so it is
    // readable memory of the right shape that is merely unknown to the library.
    alignas(Ks3dInstance) static unsigned char foreign[sizeof(Ks3dInstance)];
    if (GetParam() == BadHandle::Exited) {
        bad = ks3dInit(96, 64, 1000, 0);
        ASSERT_NE(bad, nullptr);
        // Exiting this one leaves the count at 1, so the calls below meet a stale handle while the
        // context still exists.
        ks3dExit(bad);
    } else if (GetParam() == BadHandle::Foreign) {
        bad = reinterpret_cast<Ks3dInstance *>(foreign);
    }
    // Taken before the calls, to show afterwards that no add or remove call fell through to the
    // live instance.
    const int models = hlstCount(&live->models);
    const int textures = hlstCount(&live->textures);
    for (const Call &call : allCalls()) {
        // A new watch for each call, so that one export's message cannot cover for another that
        // stays silent.
        LogWatch log;
        EXPECT_TRUE(call.fails(bad)) << call.name;
        EXPECT_GE(log.count(nullptr, 4), 1) << call.name;
    }
    EXPECT_EQ(hlstCount(&live->models), models);
    EXPECT_EQ(hlstCount(&live->textures), textures);
    EXPECT_EQ(g_ks3dShared.instanceCount, 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HandleCheck,
                         ::testing::Values(BadHandle::Null, BadHandle::Exited, BadHandle::Foreign));

// No instance is alive here, so the null handle has to be refused without a shared context. The
// parameterised suite runs as Kinds/HandleCheck, which keeps this plain test's suite name from
// clashing with it.
TEST(HandleCheck, LoadModelWithABadHandleReturnsZero) {
    LogWatch log;
    EXPECT_EQ(ks3dLoad3DModel(nullptr, "/nonexistent/model.obj"), 0u);
    EXPECT_GE(log.count(), 1);
}

} // namespace
