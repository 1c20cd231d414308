// How the project frees objects that later subsystems define.
//
// A model object's release is the Release entry of its model type's
// registration (project/ModelRegistration.h; the table's ObjectKind column
// says which type owns a kind); SetOwnedObjectRelease of such a kind fills
// that entry. The other kinds keep their release here.
//
// The project owns the built models, the XFM run time and the confusion
// matrices, but their classes belong to the subsystems
// above it. The project holds them as typed pointers to incomplete classes
// and frees each through the release function its subsystem registers for
// its kind. A subsystem registers the release in the same source file that
// creates the object, so a program that can make an object can also free
// it. A release function frees everything the object owns and the object
// itself (for the TreeBoost kind: the whole list of series; for the GEP
// kind it also empties the GEP node pool afterwards).
#pragma once

enum OwnedObjectKind
{
  OWNED_TREE = 0,          // TreeClass (model types 1 and 8)
  OWNED_TREEBOOST,         // first TreeBoostSeries of the list (2)
  OWNED_FOREST,            // ForestClass (3)
  OWNED_SVM,               // svm_model record (5)
  OWNED_LDA,               // LdaModel (7)
  OWNED_RBF,               // RbfNetwork (11)
  OWNED_GEP,               // GepModel (13)
  OWNED_CASCADE,           // CascadeClass (12)
  OWNED_LOGISTIC,          // LogisticModel (4)
  OWNED_LOGITBOOST,        // LogitBoostModel (19)
  OWNED_LINEAR,            // LinearModel (14)
  OWNED_KMEANS,            // KMeansModel (15)
  OWNED_GMDH,              // GmdhModel (16)
  OWNED_LCA,               // LcaModel (18)
  OWNED_PCA,               // PcaModel (17, and the bound PCA transformation)
  OWNED_NETWORK,           // NetworkModel (9, 10)
  OWNED_XFM_RUNTIME,       // XfmRuntime
  OWNED_CONFUSION_MATRIX,  // ConfusionMatrix
  OWNED_KIND_COUNT
};

typedef void (*OwnedObjectRelease)(void* object);

// Registers the release function of a kind (null removes it).
void SetOwnedObjectRelease(OwnedObjectKind kind, OwnedObjectRelease release);
// The release function registered for a kind, or null.
OwnedObjectRelease GetOwnedObjectRelease(OwnedObjectKind kind);

// The release function registered for a kind (null when none is).
OwnedObjectRelease GetOwnedObjectRelease(OwnedObjectKind kind);

// Frees an object of a kind through its registered release. A non-null
// object of a kind without a release is a program fault: it is reported on
// standard error once per kind and left alone.
void ReleaseOwnedObject(OwnedObjectKind kind, void* object);
