// The extension module veltranix._veltranix: the library's reads and writes
// for the Python package (python/veltranix/), the store's tables handed to
// numpy as views, and the library's errors turned into Python exceptions at
// this one edge. The package on top gives the public names and their
// manual; the names here are its own.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "library/library.hpp"
#include "veltranix_version.hpp"

namespace py = pybind11;
namespace lib = vx::library;

namespace {

// Reads, follows and writes trajectories for Python by moving each lib::Trajectory into a Held,
// which Python sees as a Core. The arrays a Core gives are mostly views into its tables, so each
// view holds a reference to the Core that owns the memory. Calls that wait on files turn their
// Python arguments into plain C++ values first, then run through without_interpreter. While they
// run, the library calls back into check_signals, which may leave an exception in `pending` and
// throw lib::Interrupted. That and the library's other errors come out through translate, which
// sets the Python error.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Runs f with the interpreter released, for a call that may wait on its
// input or output; other threads run meanwhile. The interpreter is taken
// back in plain code, not in a destructor: a thread that takes it back
// while the interpreter ends is ended there by a forced unwind, which must
// not meet a frame that may not throw. f's exception goes on once the
// interpreter is back.
template <typename F>
auto without_interpreter(F f) {
  // There is no std::optional<void>, so an f without a result is wrapped in one that returns true,
  // and the general branch below does the work.
  if constexpr (std::is_void_v<decltype(f())>) {
    without_interpreter([&] {
      f();
      return true;
    });
  } else {
    // An optional lets the result be made inside the try and used after it, without asking for a
    // default constructor of its type.
    std::optional<decltype(f())> result;
    std::exception_ptr failure;
    // From here until PyEval_RestoreThread this thread may not touch Python objects, not even
    // their reference counts; f has to work on C++ values alone.
    PyThreadState* saved = PyEval_SaveThread();
    try {
      result.emplace(f());
    } catch (...) {
      // Only stored here: rethrown at once, the exception would leave the function with the
      // interpreter still released, and translate builds Python objects from it.
      failure = std::current_exception();
    }
    // Stands outside the try on purpose: the catch (...) above would otherwise catch the forced
    // unwind of an ending thread and not pass it on.
    PyEval_RestoreThread(saved);
    if (failure) std::rethrow_exception(failure);
    // The move spares a copy of large results, such as the lib::Trajectory that read and poll
    // bring back.
    return std::move(*result);
  }
}

// Python runs its signal handlers in the main thread only. There, the
// library's check takes the interpreter, runs the handlers of the signals
// that arrived, and ends the call with the exception one raised
// (KeyboardInterrupt for Ctrl-C), kept here until the call is out.
unsigned long main_thread = 0;
// Holds owned references from keep_the_raised_error to raise_the_kept_error. From Python 3.12 on
// only `value` is used, since the exception object carries its type and traceback itself.
struct Pending {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
} pending;  // the main thread's only

// Moves the current Python error into `pending` and clears it from the thread, so that no Python
// call made before the library has unwound runs with an error set. Needs the interpreter held.
void keep_the_raised_error() {
#if PY_VERSION_HEX >= 0x030C0000
  pending.value = PyErr_GetRaisedException();
#else
  PyErr_Fetch(&pending.type, &pending.value, &pending.traceback);
#endif
}

// Hands the kept error back to Python. Both calls take over the references, so the exchange
// empties `pending` in the same step; otherwise a later interrupt could give away a reference no
// longer owned.
void raise_the_kept_error() {
#if PY_VERSION_HEX >= 0x030C0000
  PyErr_SetRaisedException(std::exchange(pending.value, nullptr));
#else
  PyErr_Restore(std::exchange(pending.type, nullptr), std::exchange(pending.value, nullptr),
                std::exchange(pending.traceback, nullptr));
#endif
  // With nothing kept, the call above leaves no error set. Python needs one when a call fails, so
  // KeyboardInterrupt stands in.
  if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
}

// The library calls this in the midst of its work, usually with the interpreter released. Threads
// other than the main one leave at the first line, which needs no interpreter and so costs little.
void check_signals() {
  if (PyThread_get_thread_ident() != main_thread) return;
  const PyGILState_STATE state = PyGILState_Ensure();
  const bool raised = PyErr_CheckSignals() != 0;
  // The order matters: the error is taken while the interpreter is held, the interpreter is
  // released, and only then is Interrupted thrown. A throw before PyGILState_Release would skip it
  // and leave the Ensure unmatched.
  if (raised) keep_the_raised_error();
  PyGILState_Release(state);
  if (raised) throw lib::Interrupted{};
}

// The names are compared exactly, so "FCHK" is a ValueError. Callers do this before the library is
// asked for anything, so a wrong kind is reported before the path is looked at.
lib::Kind kind_from(const std::optional<std::string>& kind) {
  if (!kind) return lib::Kind::by_path;
  if (*kind == "fchk") return lib::Kind::checkpoint;
  if (*kind == "log") return lib::Kind::log;
  throw py::value_error("kind is \"fchk\", \"log\" or None, not \"" + *kind + "\"");
}

// Every kind but checkpoint gives "log", by_path too, so it is meant for a kind already settled.
// The names are those kind_from takes.
const char* kind_name(lib::Kind kind) { return kind == lib::Kind::checkpoint ? "fchk" : "log"; }

// A trajectory as Python holds it: the library's, and its symbols as text.
// Nothing changes it once read, so that any thread may look at it or write
// it while others do.
struct Held {
  // Const because numpy views point straight into these tables: a change that reallocated one
  // would leave arrays in Python over freed memory.
  const lib::Trajectory t;
  std::vector<std::string> symbols;

  // Takes the trajectory over by move, so the tables are not copied. Blanks are cut from both ends
  // of each symbol: {'C', ' '} becomes "C". Without an ATMNAME table the loop ends at once and
  // `symbols` stays empty.
  explicit Held(lib::Trajectory&& read) : t(std::move(read)) {
    const std::size_t natm = t.store.atoms();
    symbols.reserve(natm);
    for (std::size_t i = 0; i < natm && t.store.ATMNAME; ++i) {
      const vx::Symbol& s = t.store.ATMNAME[i];
      std::string name(s.data(), s.size());
      while (!name.empty() && name.back() == ' ') name.pop_back();
      while (!name.empty() && name.front() == ' ') name.erase(name.begin());
      symbols.push_back(std::move(name));
    }
  }
  std::size_t natm() const { return t.store.atoms(); }
  std::size_t nstep() const { return t.store.frames(); }
};

// A read-only numpy array over memory that `owner` keeps alive; an empty
// one of its own where there are no entries (a table may then be missing).
template <typename T>
py::array read_only_view(const T* data, std::vector<py::ssize_t> shape,
                         std::vector<py::ssize_t> strides, const py::object& owner) {
  // A single zero in the shape makes the product 0, as for a trajectory without frames, and the
  // data pointer is then not used.
  py::ssize_t entries = 1;
  for (py::ssize_t n : shape) entries *= n;
  // Given an owner, pybind11 makes a view and stores the owner as the array's base; without one it
  // would copy the data. The shape is moved only in the branch that is taken.
  py::array a = (entries == 0 || data == nullptr) ? py::array(py::dtype::of<T>(), shape)
                                                  : py::array(py::dtype::of<T>(), std::move(shape),
                                                              std::move(strides), data, owner);
  // pybind11 marks a view whose base is not itself an array as writeable, so the flag has to be
  // cleared, or Python could write into the const trajectory.
  a.attr("flags").attr("writeable") = false;
  return a;
}

// A log's per-frame table as an array of (steps,) + `shape` over the Core's
// memory; None for a checkpoint, or where the log gave no value at all.
template <typename T>
py::object per_frame(const py::object& self, const std::vector<T>& table,
                     std::vector<py::ssize_t> shape) {
  // `self` comes as a Python object, not as a Held, because the view needs it as its owner.
  const Held& h = self.cast<const Held&>();
  if (h.t.kind != lib::Kind::log) return py::none();
  py::ssize_t per = 1;
  for (py::ssize_t n : shape) per *= n;
  const auto n = static_cast<py::ssize_t>(h.nstep());
  // An empty table means None only where values were due. With no steps or no atoms, empty is the
  // right size and an array with a zero in its shape is returned.
  if (table.empty() && per * n > 0) return py::none();
  // Keeps the view from reaching past the table. Forces of 10 atoms over 5 steps have per = 30, so
  // the table must hold exactly 150 values.
  if (table.size() != static_cast<std::size_t>(per * n))
    throw std::logic_error("the library's step notes do not match the steps read");
  shape.insert(shape.begin(), n);
  std::vector<py::ssize_t> strides(shape.size());
  py::ssize_t stride = sizeof(T);
  // Strides are built from the last dimension back, in bytes: doubles of shape (5, 10, 3) get 8,
  // then 24, then 240. The test comes before the decrement, so the unsigned k handles index 0 and
  // then stops.
  for (std::size_t k = shape.size(); k-- > 0;) {
    strides[k] = stride;
    stride *= shape[k];
  }
  return read_only_view(table.data(), std::move(shape), std::move(strides), self);
}

// A read-only array of its own holding these values.
py::array read_only_copy(const std::vector<double>& v) {
  // A real copy, since the vectors passed in are results computed for one call and gone after it;
  // a view would outlive its memory.
  py::array_t<double> a(static_cast<py::ssize_t>(v.size()));
  std::copy(v.begin(), v.end(), a.mutable_data());
  // Has to follow the copy: mutable_data refuses an array that is not writeable.
  a.attr("flags").attr("writeable") = false;
  return a;
}

// A frame selection from Python: None for every frame, else indices.
std::optional<std::vector<std::size_t>> frames_from(const py::object& frames) {
  // No value and an empty list differ: None selects every frame, while an empty array selects
  // none.
  if (frames.is_none()) return std::nullopt;
  // ensure gives a null array and clears the Python error when the conversion fails, so the test
  // on the next line must come before any use of `a`.
  auto a = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(frames);
  if (!a || a.ndim() != 1) throw py::type_error("frames is None or a 1-D array of frame indices");
  std::vector<std::size_t> out(static_cast<std::size_t>(a.size()));
  const std::int64_t* v = a.data();
  for (std::size_t k = 0; k < out.size(); ++k) {
    // Negative indices do not count from the end as in Python lists. They are turned away before
    // the cast, which would make -1 a huge unsigned index.
    if (v[k] < 0) throw py::index_error("frame index out of range");
    out[k] = static_cast<std::size_t>(v[k]);
  }
  return out;
}

// Gives 0 to n - 1 in order, {0, 1, 2} for n = 3, for the extended XYZ writers, which take a list
// of frames even when all are wanted.
std::vector<std::size_t> every_frame(std::size_t n) {
  std::vector<std::size_t> all(n);
  for (std::size_t k = 0; k < n; ++k) all[k] = k;
  return all;
}

// A copy of an array of `count` entries of T, or an empty table for None.
template <typename T>
std::vector<T> table_from(const py::object& a, std::size_t count, const char* what) {
  // None gives an empty table, which the caller either fills or leaves for per_frame to show as
  // None.
  if (a.is_none()) return {};
  // Only the total number of entries is checked, not the shape. c_style makes the data contiguous
  // and row by row, so energies of shape (steps, 3) arrive step after step.
  auto arr = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(a);
  if (!arr || static_cast<std::size_t>(arr.size()) != count)
    throw py::value_error(std::string(what) + " has " + std::to_string(arr ? arr.size() : 0) +
                          " entries, not " + std::to_string(count));
  return std::vector<T>(arr.data(), arr.data() + count);
}

// A trajectory made of arrays (a pickled one, a copy): the positions in
// Angstrom, frame after frame, atom after atom.
std::unique_ptr<Held> held_from_arrays(const py::bytes& path, const std::string& kind,
                                       std::int32_t trajectory, const py::object& numbers,
                                       const py::object& positions, const py::object& steps,
                                       const py::object& time_fs, const py::object& energies,
                                       const py::object& forces, const py::object& scf_energy,
                                       const py::object& velocities, const py::object& input,
                                       bool complete) {
  // Everything here reads Python arrays, so the interpreter stays held throughout. The result owns
  // copies and does not depend on the arrays afterwards.
  auto z = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>::ensure(numbers);
  auto xyz = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(positions);
  if (!z || z.ndim() != 1) throw py::value_error("numbers is a 1-D array");
  // ndim is tested first, because shape(2) and shape(1) exist only for an array of enough
  // dimensions.
  if (!xyz || xyz.ndim() != 3 || xyz.shape(2) != 3 || xyz.shape(1) != z.shape(0))
    throw py::value_error("positions is an array of shape (steps, atoms, 3)");
  lib::Trajectory t;
  t.path = path;
  // Any text but "fchk" makes a log here, unlike in kind_from, which raises.
  t.kind = kind == "fchk" ? lib::Kind::checkpoint : lib::Kind::log;
  t.trajectory = trajectory;
  t.complete = complete;
  // The input file's identity, so that a copy is never written over it.
  if (!input.is_none()) {
    const auto id = input.cast<std::pair<std::uint64_t, std::uint64_t>>();
    t.input = lib::FileIdentity{id.first, id.second};
  }
  vx::TrajectoryStore& s = t.store;
  // natm is set before allocate_atoms and nstep before allocate_frames: neither takes an argument,
  // so the sizes have to stand in the store already.
  s.natm = static_cast<std::int32_t>(z.shape(0));
  s.nstep = static_cast<std::int32_t>(xyz.shape(0));
  s.allocate_atoms();
  std::copy(z.data(), z.data() + s.atoms(), s.ATMIDX.get());
  s.allocate_frames();
  const double* p = xyz.data();
  // Splits x, y, z triples into three tables, where k is frame * natm + atom. With 2 atoms, atom 0
  // of frame 1 is k = 2 and comes from p[6], p[7] and p[8].
  for (std::size_t k = 0; k < s.entries(); ++k) {
    s.ATMX[k] = p[3 * k];
    s.ATMY[k] = p[3 * k + 1];
    s.ATMZ[k] = p[3 * k + 2];
  }
  // Comes after ATMIDX is filled and before Held reads the names out of ATMNAME.
  s.derive_symbols();
  const std::size_t n = s.frames(), per = 3 * s.entries();
  // For a checkpoint the step arguments are neither stored nor checked, in keeping with per_frame,
  // which gives None for that kind.
  if (t.kind == lib::Kind::log) {
    lib::StepInfo& i = t.info;
    i.steps = table_from<std::int64_t>(steps, n, "steps");
    i.time_fs = table_from<double>(time_fs, n, "time_fs");
    i.energies = table_from<double>(energies, 3 * n, "energies");
    i.scf_energy = table_from<double>(scf_energy, n, "scf_energy");
    i.forces = table_from<double>(forces, per, "forces");
    i.velocities = table_from<double>(velocities, per, "velocities");
    // Missing per-step values are filled in, 0 for steps and NaN for times and energies, so these
    // tables cover every step. Forces and velocities stay empty instead and show as None in
    // Python.
    if (i.steps.empty()) i.steps.assign(n, 0);
    if (i.time_fs.empty()) i.time_fs.assign(n, kNaN);
    if (i.energies.empty()) i.energies.assign(3 * n, kNaN);
    if (i.scf_energy.empty()) i.scf_energy.assign(n, kNaN);
  }
  return std::make_unique<Held>(std::move(t));
}

// The library's errors as the package's exceptions, made by
// veltranix._errors.from_library from the plain values given here.
void raise_from_library(const char* what, const py::tuple& values) {
  // The exception object is made in Python and then set as the current error. If the import or the
  // call fails, error_already_set is thrown, which the outer try of translate catches.
  py::object exc = py::module_::import("veltranix._errors").attr("from_library")(what, *values);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
}

// The inner try sorts the library's errors; the outer one catches Python errors raised while their
// replacements are built. An exception matched by neither leaves this function, and pybind11
// offers it to its next translator.
void translate(std::exception_ptr p) {
  try {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const lib::InputUnavailable& e) {
      const char* why = e.why == lib::InputUnavailable::Why::missing  ? "missing"
                        : e.why == lib::InputUnavailable::Why::folder ? "folder"
                                                                      : "refused";
      // Paths and messages go over as bytes, since a file name need not be valid UTF-8 and a
      // std::string would be decoded as such.
      raise_from_library("unavailable", py::make_tuple(why, py::bytes(e.path)));
    } catch (const lib::BadTrajectoryChoice& e) {
      py::object asked = e.asked ? py::object(py::int_(*e.asked)) : py::object(py::none());
      raise_from_library("choice", py::make_tuple(py::bytes(e.path), e.count, asked));
    } catch (const lib::TrajectoryMissing& e) {
      raise_from_library("missing",
                         py::make_tuple(py::bytes(e.path), e.trajectory, py::bytes(e.label)));
    } catch (const lib::Error& e) {
      raise_from_library("fatal", py::make_tuple(e.status, py::bytes(e.message)));
    } catch (const lib::Interrupted&) {
      // Interrupted carries no values of its own; what the signal handler raised is waiting in
      // `pending`.
      raise_the_kept_error();
    }
  } catch (py::error_already_set& e) {
    e.restore();
  }
}

}  // namespace

PYBIND11_MODULE(_veltranix, m) {
  m.doc() = "The C++ core of the veltranix package: use the package, not this module.";
  m.attr("__version__") = std::string(vx::kVersion);
  py::register_exception_translator(translate);
  // Asked of the threading module, not taken from the current thread, since the first import may
  // happen in another thread. It is set before check_signals is installed, which compares against
  // it.
  main_thread =
      py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
  lib::set_interrupt_check(check_signals);

  // Most properties take the Held alone; those returning views take the Python object, which
  // becomes the base of the array and keeps the Core alive.
  py::class_<Held>(m, "Core", "A trajectory read by the library (veltranix.Trajectory holds one).")
      .def_property_readonly("natoms", [](const Held& h) { return h.natm(); })
      .def_property_readonly("nsteps", [](const Held& h) { return h.nstep(); })
      .def_property_readonly("trajectory", [](const Held& h) { return h.t.trajectory; })
      .def_property_readonly("kind", [](const Held& h) { return kind_name(h.t.kind); })
      .def_property_readonly("complete", [](const Held& h) { return h.t.complete; })
      .def_property_readonly("cut", [](const Held& h) { return h.t.cut; })
      .def_property_readonly("path", [](const Held& h) { return py::bytes(h.t.path); })
      .def_property_readonly("input",
                             [](const Held& h) -> py::object {
                               if (!h.t.input) return py::none();
                               return py::make_tuple(h.t.input->volume, h.t.input->file);
                             })
      .def_property_readonly("symbols", [](const Held& h) { return h.symbols; })
      .def_property_readonly("positions",
                             [](const py::object& self) {
                               const Held& h = self.cast<const Held&>();
                               const auto natm = static_cast<py::ssize_t>(h.natm());
                               const auto nstep = static_cast<py::ssize_t>(h.nstep());
                               const py::ssize_t d = sizeof(double);
                               // The strides rely on ATMX, ATMY and ATMZ lying one after another
                               // in a single block of natm * nstep doubles each. For 10 atoms and
                               // 5 steps they are 80, 8 and 400 bytes: [2, 3, 1] lies at 160 + 24
                               // + 400 = 584, entry 73, which is ATMY[23].
                               return read_only_view(h.t.store.ATMX.get(), {nstep, natm, 3},
                                                     {natm * d, d, natm * nstep * d}, self);
                             })
      .def_property_readonly("numbers",
                             [](const py::object& self) {
                               const Held& h = self.cast<const Held&>();
                               return read_only_view(h.t.store.ATMIDX.get(),
                                                     {static_cast<py::ssize_t>(h.natm())},
                                                     {sizeof(std::int32_t)}, self);
                             })
      .def_property_readonly("steps",
                             [](const py::object& self) {
                               // An empty shape makes per 1, so the array is one-dimensional with
                               // one value per step.
                               return per_frame(self, self.cast<const Held&>().t.info.steps, {});
                             })
      .def_property_readonly("time_fs",
                             [](const py::object& self) {
                               return per_frame(self, self.cast<const Held&>().t.info.time_fs, {});
                             })
      .def_property_readonly("energies",
                             [](const py::object& self) {
                               return per_frame(self, self.cast<const Held&>().t.info.energies,
                                                {3});
                             })
      .def_property_readonly("scf_energy",
                             [](const py::object& self) {
                               return per_frame(self, self.cast<const Held&>().t.info.scf_energy,
                                                {});
                             })
      .def_property_readonly(
          "forces",
          [](const py::object& self) {
            const Held& h = self.cast<const Held&>();
            // Unlike the positions, this table holds x, y and z of an atom side by side, so
            // per_frame's plain row-by-row strides fit.
            return per_frame(self, h.t.info.forces, {static_cast<py::ssize_t>(h.natm()), 3});
          })
      .def_property_readonly(
          "velocities",
          [](const py::object& self) {
            const Held& h = self.cast<const Held&>();
            return per_frame(self, h.t.info.velocities, {static_cast<py::ssize_t>(h.natm()), 3});
          })
      .def_property_readonly("masses",
                             [](const Held& h) { return read_only_copy(lib::masses(h.t)); })
      .def_property_readonly("potential_energy",
                             [](const Held& h) -> py::object {
                               if (h.t.kind != lib::Kind::log) return py::none();
                               return read_only_copy(lib::potential_energy(h.t));
                             })
      .def(
          "write_xyz",
          [](const Held& h, const py::bytes& path, const py::object& frames) {
            // The path and the frame list are copied out of their Python objects here, while the
            // interpreter is held, so that the lambda below touches C++ values only.
            std::string out = path;
            std::optional<std::vector<std::size_t>> chosen = frames_from(frames);
            without_interpreter([&] {
              if (chosen)
                lib::write_xyz(h.t, out, *chosen);
              else
                lib::write_xyz(h.t, out);
            });
          },
          py::arg("path"), py::arg("frames") = py::none(),
          "Writes the XYZ file at path (bytes) of every frame, or of the frames named.")
      .def(
          "write_extxyz",
          [](const Held& h, const py::bytes& path, const py::object& frames) {
            std::string out = path;
            // This writer takes an explicit list, so None becomes the list of all frames; an empty
            // selection stays empty.
            std::vector<std::size_t> chosen = frames_from(frames).value_or(every_frame(h.nstep()));
            without_interpreter([&] { lib::write_extxyz(h.t, out, chosen); });
          },
          py::arg("path"), py::arg("frames") = py::none(),
          "Writes the extended XYZ file at path (bytes) of every frame, or of the frames named.")
      .def(
          "write_xyz_to",
          [](const Held& h, std::intptr_t fd, const py::object& frames) {
            std::optional<std::vector<std::size_t>> chosen = frames_from(frames);
            without_interpreter([&] {
              if (chosen)
                lib::write_xyz_to(h.t, fd, std::span<const std::size_t>(*chosen));
              else
                lib::write_xyz_to(h.t, fd);
            });
          },
          py::arg("fd"), py::arg("frames") = py::none(),
          "Writes the XYZ file into the open file descriptor fd, from where it stands; fd "
          "stays open.")
      .def(
          "write_extxyz_to",
          [](const Held& h, std::intptr_t fd, const py::object& frames,
             const std::optional<std::string>& source, std::int32_t trajectory) {
            std::vector<std::size_t> chosen = frames_from(frames).value_or(every_frame(h.nstep()));
            std::string from = source.value_or("");
            without_interpreter([&] { lib::write_extxyz_to(h.t, fd, chosen, from, trajectory); });
          },
          py::arg("fd"), py::arg("frames") = py::none(), py::arg("source") = py::none(),
          py::arg("trajectory") = 0,
          "Writes the extended XYZ file into the open file descriptor fd, from where it "
          "stands; with a source, every frame names it (source=, and trajectory= where not 0).")
      .def_static("from_arrays", &held_from_arrays, py::arg("path"), py::arg("kind"),
                  py::arg("trajectory"), py::arg("numbers"), py::arg("positions"),
                  py::arg("steps") = py::none(), py::arg("time_fs") = py::none(),
                  py::arg("energies") = py::none(), py::arg("forces") = py::none(),
                  py::arg("scf_energy") = py::none(), py::arg("velocities") = py::none(),
                  py::arg("input") = py::none(), py::arg("complete") = true,
                  "A Core holding copies of these arrays (positions in Angstrom); input is "
                  "the identity of the file read, which no write may replace.");

  py::class_<lib::Follower>(m, "Follower",
                            "A log followed while its job writes it: each poll gives the steps "
                            "completed since the one before.")
      .def(py::init([](const py::bytes& path, std::optional<std::int32_t> trajectory) {
             return std::make_unique<lib::Follower>(std::string(path), trajectory);
           }),
           py::arg("path"), py::arg("trajectory") = py::none())
      .def(
          "poll",
          [](lib::Follower& f) {
            // Each poll yields a separate trajectory, so a Core from an earlier poll and the
            // arrays over it are not changed by later ones.
            lib::Trajectory t = without_interpreter([&] { return f.poll(); });
            return std::make_unique<Held>(std::move(t));
          },
          "The steps completed since the last poll, as a Core of their own.")
      .def_property_readonly("finished", &lib::Follower::finished)
      .def_property_readonly("bytes_read", &lib::Follower::bytes_read);

  m.def(
      "count_trajectories",
      [](const py::bytes& path, const std::optional<std::string>& kind) {
        std::string in = path;
        lib::Kind k = kind_from(kind);
        return without_interpreter([&] { return lib::count_trajectories(in, k); });
      },
      py::arg("path"), py::arg("kind") = py::none(),
      "The number of trajectories the file offers (path as bytes).");

  m.def(
      "read",
      [](const py::bytes& path, std::optional<std::int32_t> trajectory,
         const std::optional<std::string>& kind) {
        std::string in = path;
        lib::Kind k = kind_from(kind);
        lib::Trajectory t = without_interpreter([&] { return lib::read(in, trajectory, k); });
        return std::make_unique<Held>(std::move(t));
      },
      py::arg("path"), py::arg("trajectory") = py::none(), py::arg("kind") = py::none(),
      "Reads one trajectory (path as bytes, trajectory 1-based or None).");

  m.def(
      "reader_for",
      [](const py::bytes& path, const std::optional<std::string>& kind) {
        std::string in = path;
        lib::Kind k = kind_from(kind);
        py::gil_scoped_release unlocked;
        // kind_name returns a pointer to a literal; the Python text is made from it only after the
        // lambda has returned and the interpreter is held again.
        return kind_name(lib::reader_for(in, k));
      },
      py::arg("path"), py::arg("kind") = py::none(),
      "The reader the program takes for the path: \"fchk\" or \"log\".");
}
