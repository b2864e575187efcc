// The extension module veltranix._veltranix: the library's reads and writes
// for the Python package (python/veltranix/), the store's tables handed to
// numpy as views, and the library's errors turned into Python exceptions at
// this one edge. The package on top gives the public names and their
// manual; the names here are its own.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "library/library.hpp"
#include "veltranix_version.hpp"

namespace py = pybind11;
namespace lib = vx::library;

namespace {

// Runs f with the interpreter released, for a call that may wait on its
// input or output; other threads run meanwhile. The interpreter is taken
// back in plain code, not in a destructor: a thread that takes it back
// while the interpreter ends is ended there by a forced unwind, which must
// not meet a frame that may not throw. f's exception goes on once the
// interpreter is back.
template <typename F>
auto without_interpreter(F f) {
  if constexpr (std::is_void_v<decltype(f())>) {
    without_interpreter([&] {
      f();
      return true;
    });
  } else {
    std::optional<decltype(f())> result;
    std::exception_ptr failure;
    PyThreadState* saved = PyEval_SaveThread();
    try {
      result.emplace(f());
    } catch (...) {
      failure = std::current_exception();
    }
    PyEval_RestoreThread(saved);
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
  }
}

// Python runs its signal handlers in the main thread only. There, the
// library's check takes the interpreter, runs the handlers of the signals
// that arrived, and ends the call with the exception one raised
// (KeyboardInterrupt for Ctrl-C), kept here until the call is out.
unsigned long main_thread = 0;
struct Pending {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
} pending;  // the main thread's only

void keep_the_raised_error() {
#if PY_VERSION_HEX >= 0x030C0000
  pending.value = PyErr_GetRaisedException();
#else
  PyErr_Fetch(&pending.type, &pending.value, &pending.traceback);
#endif
}

void raise_the_kept_error() {
#if PY_VERSION_HEX >= 0x030C0000
  PyErr_SetRaisedException(std::exchange(pending.value, nullptr));
#else
  PyErr_Restore(std::exchange(pending.type, nullptr), std::exchange(pending.value, nullptr),
                std::exchange(pending.traceback, nullptr));
#endif
  if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
}

void check_signals() {
  if (PyThread_get_thread_ident() != main_thread) return;
  const PyGILState_STATE state = PyGILState_Ensure();
  const bool raised = PyErr_CheckSignals() != 0;
  if (raised) keep_the_raised_error();
  PyGILState_Release(state);
  if (raised) throw lib::Interrupted{};
}

lib::Kind kind_from(const std::optional<std::string>& kind) {
  if (!kind) return lib::Kind::by_path;
  if (*kind == "fchk") return lib::Kind::checkpoint;
  if (*kind == "log") return lib::Kind::log;
  throw py::value_error("kind is \"fchk\", \"log\" or None, not \"" + *kind + "\"");
}

const char* kind_name(lib::Kind kind) { return kind == lib::Kind::checkpoint ? "fchk" : "log"; }

// A trajectory as Python holds it: the library's, and its symbols as text.
// Nothing changes it once read, so that any thread may look at it or write
// it while others do.
struct Held {
  const lib::Trajectory t;
  std::vector<std::string> symbols;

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
  py::ssize_t entries = 1;
  for (py::ssize_t n : shape) entries *= n;
  py::array a = (entries == 0 || data == nullptr) ? py::array(py::dtype::of<T>(), shape)
                                                  : py::array(py::dtype::of<T>(), std::move(shape),
                                                              std::move(strides), data, owner);
  a.attr("flags").attr("writeable") = false;
  return a;
}

py::object step_notes_or_none(const py::object& self, int which) {
  Held& h = self.cast<Held&>();
  if (h.t.kind != lib::Kind::log) return py::none();
  const lib::StepInfo& info = h.t.info;
  const auto n = static_cast<py::ssize_t>(h.nstep());
  const std::size_t per_step = which == 2 ? 3 : 1;
  const std::size_t size = which == 0   ? info.steps.size()
                           : which == 1 ? info.time_fs.size()
                                        : info.energies.size();
  if (size != h.nstep() * per_step)
    throw std::logic_error("the library's step notes do not match the steps read");
  switch (which) {
    case 0: return read_only_view(info.steps.data(), {n}, {8}, self);
    case 1: return read_only_view(info.time_fs.data(), {n}, {8}, self);
    default: return read_only_view(info.energies.data(), {n, 3}, {24, 8}, self);
  }
}

// The library's errors as the package's exceptions, made by
// veltranix._errors.from_library from the plain values given here.
void raise_from_library(const char* what, const py::tuple& values) {
  py::object exc = py::module_::import("veltranix._errors").attr("from_library")(what, *values);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
}

void translate(std::exception_ptr p) {
  try {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const lib::InputUnavailable& e) {
      const char* why = e.why == lib::InputUnavailable::Why::missing  ? "missing"
                        : e.why == lib::InputUnavailable::Why::folder ? "folder"
                                                                      : "refused";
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
  main_thread =
      py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
  lib::set_interrupt_check(check_signals);

  py::class_<Held>(m, "Core", "A trajectory read by the library (veltranix.Trajectory holds one).")
      .def_property_readonly("natoms", [](const Held& h) { return h.natm(); })
      .def_property_readonly("nsteps", [](const Held& h) { return h.nstep(); })
      .def_property_readonly("trajectory", [](const Held& h) { return h.t.trajectory; })
      .def_property_readonly("kind", [](const Held& h) { return kind_name(h.t.kind); })
      .def_property_readonly("path", [](const Held& h) { return py::bytes(h.t.path); })
      .def_property_readonly("symbols", [](const Held& h) { return h.symbols; })
      .def_property_readonly("positions",
                             [](const py::object& self) {
                               const Held& h = self.cast<const Held&>();
                               const auto natm = static_cast<py::ssize_t>(h.natm());
                               const auto nstep = static_cast<py::ssize_t>(h.nstep());
                               const py::ssize_t d = sizeof(double);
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
                             [](const py::object& self) { return step_notes_or_none(self, 0); })
      .def_property_readonly("time_fs",
                             [](const py::object& self) { return step_notes_or_none(self, 1); })
      .def_property_readonly("energies",
                             [](const py::object& self) { return step_notes_or_none(self, 2); })
      .def(
          "write_xyz",
          [](const Held& h, const py::bytes& path) {
            std::string out = path;
            without_interpreter([&] { lib::write_xyz(h.t, out); });
          },
          py::arg("path"), "Writes the XYZ file at path (bytes).");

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
        return kind_name(lib::reader_for(in, k));
      },
      py::arg("path"), py::arg("kind") = py::none(),
      "The reader the program takes for the path: \"fchk\" or \"log\".");
}
