// The support vector machine's problem and model records and the training,
// prediction and probability routines of its five formulations.
#pragma once

#include "models/stat/svm/SvmKernel.h"

// A training problem: l rows with their targets.
struct svm_dataset
{
  int l;          // rows
  double* y;      // target per row (classification: 0-based category index)
  svm_node** x;   // l row pointers
};

// A trained model.
struct svm_model
{
  svm_parameter param;  // copy of the training parameter (weight arrays not reachable)
  int nr_class;         // classes (2 for one-class and regression)
  int l;                // support vectors
  svm_node** SV;        // l support-vector rows
  double* sv_target;    // target of each support vector's training row
  double** sv_coef;     // nr_class - 1 arrays of l coefficients
  double* rho;          // one constant per class pair
  double* probA;        // sigmoid slope per pair (regression: Laplace scale), or null
  double* probB;        // sigmoid offset per pair, or null
  int* label;           // class label per class (classification), or null
  int* nSV;             // support vectors per class (classification), or null
  int owns_sv_rows;     // 1: SV[0] starts one block of all rows, freed with the model
};

// A model's support vectors as dense arrays, term by term, for predicting
// many rows: one row's kernel values with every support vector come from
// loops over contiguous values, and each equals svm_kernel_function's bit
// for bit (an absent term adds an exact zero in term order).
class SvmDenseVectors
{
public:
  // Null when the vectors do not suit (an unknown kernel, a value that is
  // not finite, rows much wider than their terms) or memory is short: the
  // callers then take the sparse walk.
  static SvmDenseVectors* Make(const svm_model* model);
  ~SvmDenseVectors();
  SvmDenseVectors(const SvmDenseVectors&) = delete;
  SvmDenseVectors& operator=(const SvmDenseVectors&) = delete;
  // The kernel of x with every support vector, in support-vector order;
  // false (out untouched) for a row the sparse walk must take: a value that
  // is not finite with a dot-product kernel.
  bool KernelValues(const svm_node* x, double* out) const;

private:
  SvmDenseVectors() = default;
  const svm_model* model = nullptr;  // the model (borrowed)
  int l = 0;                         // support vectors
  int width = 0;                     // terms held (the highest index + 1)
  double* values = nullptr;          // width runs of l values: term k of every vector (malloc)
};

// Trains a model; throws std::bad_alloc when memory runs out.
svm_model* svm_build_model(const svm_dataset* prob, svm_parameter* param);
// Null when the parameter is valid, else the reason.
const char* svm_validate_parameter(const svm_dataset* prob, const svm_parameter* param);
// Cross-validated prediction of every row into target[row].
void svm_fold_predictions(const svm_dataset* prob, svm_parameter* param, int foldCount,
                          double* target);
// Decision values (one per class pair, or one value); returns the first.
// The kernel values come from `dense` when given (made for this model).
double svm_predict_values(const svm_model* model, const svm_node* x, double* dec_values,
                          const SvmDenseVectors* dense = nullptr);
// Predicted label or value; votes (nr_class ints) receives the vote counts when given.
double svm_predict(const svm_model* model, const svm_node* x, int* votes,
                   const SvmDenseVectors* dense = nullptr);
// Predicted label with class probabilities in class order.
double svm_predict_probability(ProjectClass* project, const svm_model* model, const svm_node* x,
                               double* prob_estimates, const SvmDenseVectors* dense = nullptr);
int svm_class_count(const svm_model* model);
void svm_copy_labels(const svm_model* model, int* out);
int svm_has_probability_info(const svm_model* model);
// The model's formulation (C_SVC, NU_SVC, ONE_CLASS, EPSILON_SVR, NU_SVR).
int svm_model_type(const svm_model* model);
// The Laplace scale of a regression model's probability estimates; 0, after
// a message on the activity line, for a model without one.
double svm_laplace_scale(const svm_model* model);
// Copies every field of src but the two weight arrays, which stay null
// (weight_count is copied: a copy with weights needs its arrays to train).
void svm_copy_parameter(svm_parameter* dst, const svm_parameter* src);
void svm_release_model(svm_model* model);
void svm_free_parameter_weights(svm_parameter* param);

// Formats an informational message onto the activity line of the project;
// returns the stop flag (false without a project).
bool svm_status_info(ProjectClass* project, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Marks the calling thread as a fold worker (true) or not: a worker's
// messages only read the stop flag and write no status line. Returns the
// thread's mark before the call.
bool SvmMarkWorkerThread(bool worker);
// Threads a kernel column may be split over: the run's thread count, but 1
// on fold workers (the folds already share the threads) and without a project.
int svm_column_threads(const svm_parameter& param);
// The stop flag of the analysis (false without a project).
bool svm_stop_requested(ProjectClass* project);

// Platt's sigmoid fit of decision values to +1/-1 labels.
void sigmoid_fit(ProjectClass* project, int l, const double* dec, const double* labels, double* A,
                 double* B);
// Pairwise coupling of the class-pair probabilities r (k x k) into p.
void multiclass_probability(ProjectClass* project, int k, double** r, double* p);
